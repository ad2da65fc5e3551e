/*
 * Carries out the choices made in the chart menus and keeps the menus in step with the area. A
 * choice enters at GetMenuHandler, which offers it to the application's own method and otherwise
 * passes it to RunHandler; that runs a command or dialog and marks the menus stale. In the other
 * direction, UpdateEditorMenus reduces the selection to a word of capability bits, enables items
 * from it and sets the marks from the selection's attributes or the area's current settings. Both
 * directions share the area's menuStates, which are kept up even while the area is inactive; the
 * items of the real menus, held in the chart globals, are changed only for an active area.
 */
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/ChartOptionDialogs.h"
#include "engine/chart/editor/ChartTypeChanges.h"
#include "engine/chart/editor/TableCharts.h"
#include "engine/chart/editor/EditMenu.h"
#include "engine/chart/editor/EditorDialogs.h"

#include "engine/chart/charts/XYChart.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FieldLinks.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartFileMenu.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

// Source of the item texts that change with the state; entries count from 1 and are named by
// number at the calls of SetMenuItemTextFromList.
constexpr int16_t kMenuTextsList = 14506;
// Its first character is the mark used when nothing is selected and the menus show the area's
// current settings.
constexpr int16_t kChartCharsList = 14510;
// In the order of items 1 to 5 of menu 23. RunHandler reads the width to set from here and
// LineWidthItem finds the item to mark, so a changed entry moves both together.
constexpr int16_t kLineWidths[5] = {256, 1024, 2048, 4096, 6144};
// Items 2 to 6 of the style menu.
constexpr int16_t kStyleBits[5] = {kBold, kItalic, kUnderline, kOutline, kShadow};

// Enabled-item bits, allowed-item bits and the checked state of a menu;
// entry 0 holds the tools the application allows.
enum { kEnabled = 0, kAllowed = 1, kChecked = 2 };

ChartGlobals* Chart() { return ChartState(); }

// Menu numbers count from 1 and the handle table from 0. The result is 0 without chart globals or
// for a number out of range, so callers test it before touching a menu.
Handle MenuAt(int16_t index) {
    ChartGlobals* chart = Chart();
    return chart && index >= 1 && index <= kChartMenuCount ? chart->menus[index - 1] : 0;
}

// Guards changes to the real menus: they are shared through the chart globals, so an inactive area
// may update its own menuStates but must not write its state over that of the active one.
bool Live(const ChartArea* area) { return area->active != 0; }

// Tells how the menu's kChecked entry is to be read: a set of bits, one per item, when several
// items can be checked, otherwise the number of the one marked item.
bool MultiCheck(int16_t menu) {
    const ChartGlobals* chart = Chart();
    return chart && menu >= 1 && menu <= kChartMenuCount && chart->menuMultiCheck[menu - 1];
}

bool Is3DType(int16_t type) { return type >= 100; }

// An object without a chart record gives 0, which then counts as a two-dimensional type.
int16_t ChartTypeOfObject(Handle object) {
    const Handle record = ChartRecordOf(object);
    return record ? int16_t(ChartBytes(record)[kChType]) : int16_t(0);
}

// The single selected chart object, or 0.
Handle SelectedChart(ChartArea* area) {
    const Handle object = GetSingleSelectedObject(area, false);
    return object && ObjectKind(object) == kObjectChart ? object : 0;
}

// The bits returned are the numbers that UpdateEditorMenus tests with bit(n). Those set before the
// chart type is asked hold for any chart; if the type's message fails, they are all that is
// returned.
int32_t ChartCapabilities(ChartArea* area, Handle object) {
    int32_t bits = 0;
    const int16_t type = ChartTypeOfObject(object);
    // One of the two is set for any chart, so testing 26 or 27 together tells whether a selection
    // holds a chart at all.
    bits |= 1 << (Is3DType(type) ? 27 : 26);
    if (type == 8) bits |= 1 << 28;
    bits |= 1 << 14;
    int32_t answer = 0;
    const Handle record = ChartRecordOf(object);
    if (record && SendChartTypeMessage(area, kChartMenus, 0, &answer, record) == noErr) {
        static const struct {
            int32_t flag;
            // The first five entries carry bit 0 as well as their own, since bit 0 enables the
            // whole of menu 4. An answer of 0x8, for example, adds 0x21: bit 0 for that menu and
            // bit 5 for its item 4 with colour submenu 11.
            int32_t bits;
        } kMap[] = {{0x1, 0x3},        {0x2, 0x5},        {0x4, 0x9},        {0x8, 0x21},      {0x10, 0x11},
                    {0x20, 1 << 15},   {0x40, 1 << 16},   {0x80, 1 << 17},   {0x100, 1 << 18}, {0x200, 1 << 19},
                    {0x800, 1 << 6},   {0x4000, 1 << 7},  {0x20000, 1 << 8}, {0x100000, 1 << 9},
                    {0x200000, 1 << 11}, {0x400000, 1 << 12}, {0x800000, 1 << 10}, {0x2000000, 1 << 29}};
        for (const auto& m : kMap)
            if (answer & m.flag) bits |= m.bits;
    }
    return bits;
}

bool HasFieldReferences(Handle object) {
    const Handle refs = Handle(ObjectGet<int32_t>(object, kTextFieldRefs));
    return refs && TbxGetHandleSize(refs) > 0 && ObjectListCount(refs) > 0;
}

// Collects what can be done to one object. Bits 0 to 5 govern menu 4, bits 15 to 20 and 22 the
// fill, pen and corner items of menu 6, bit 23 ungrouping, bit 24 field formats and bit 25
// refreshing data.
int32_t ObjectCapabilities(ChartArea* area, Handle object) {
    // A nonzero link name length means the object belongs to a hot link, so it has data to refresh
    // whatever its kind.
    int32_t bits = ObjectBytes(object)[kObjLinkLength] ? 1 << 25 : 0;
    switch (ObjectKind(object)) {
    case kObjectText:
        // 0x3F turns on all the text items, and bits 17 to 19 the pen pattern, colour and width; a
        // text gets no fill bits from here.
        bits |= 0x3F | 1 << 17 | 1 << 18 | 1 << 19;
        if (HasFieldReferences(object)) bits |= 1 << 24 | 1 << 25;
        break;
    case kObjectPicture: {
        // The rectangle is stored as top, left, bottom, right, and vertical units grow upwards, so
        // one with an area has its top greater than its bottom.
        const int32_t* r = reinterpret_cast<const int32_t*>(ObjectBytes(object) + kObjRect);
        if (r[3] > r[1] && r[0] > r[2]) bits |= 1 << 25;
        break;
    }
    case kObjectChart: bits |= ChartCapabilities(area, object); break;
    case kObjectBitmap: bits |= 1 << 16; break;
    case kObjectRectangle: bits |= 0x1F << 15 | 1 << 22; bits &= ~(1 << 20); break;
    case kObjectPolygon:
    case kObjectArc: bits |= 0x1F << 15; break;
    // 0xF << 17 sets bits 17 to 20: pen pattern, colour, width and arrow ends. Bits 15 and 16 stay
    // clear because a line has no inside to fill.
    case kObjectLine: bits |= 0xF << 17; break;
    case kObjectGroup:
        // The members' bits are joined through SelectionCapabilities, which calls back here for
        // each of them, so nested groups are covered too. A group can therefore take a command as
        // soon as one member can.
        bits |= 1 << 23 | SelectionCapabilities(area, Handle(ObjectGet<int32_t>(object, kGroupMembers)));
        break;
    default: break;
    }
    return bits;
}

// Whether an object is gone from the area, its deletion kept for undo. A
// group made by a grouping carries the same flag while the grouping can be
// undone, and is there.
bool DeletedForUndo(Handle object) {
    return (ObjectFlags(object) & kObjectDeleted) && ObjectKind(object) != kObjectGroup;
}

// Whether an object of the list (groups included) passes the test.
template <typename Test> bool AnyObject(Handle list, Test test) {
    // The test sees a group before its members, and the search ends at the first hit. The count is
    // read once, so the test must not add to or remove from the list.
    for (int16_t i = 0, n = ObjectListCount(list); i < n; i++) {
        const Handle object = ObjectListAt(list, i);
        if (!object || DeletedForUndo(object)) continue;
        if (test(object)) return true;
        if (ObjectKind(object) == kObjectGroup && AnyObject(Handle(ObjectGet<int32_t>(object, kGroupMembers)), test))
            return true;
    }
    return false;
}

// Decides whether item 12 of menu 2 is enabled; UpdateEditorMenus runs it over the area's whole
// object list.
bool CarriesFieldData(Handle object) {
    if (ObjectKind(object) == kObjectText) return HasFieldReferences(object);
    if (ObjectKind(object) != kObjectPicture) return false;
    const int32_t* r = reinterpret_cast<const int32_t*>(ObjectBytes(object) + kObjRect);
    return r[3] > r[1] && r[0] > r[2];
}

// Packs the keys into the small number handed to the application's method: command 1, shift 2,
// option 4, control 8. Shift with option gives 6.
int16_t Modifiers() {
    const uint16_t keys = TbxCurrentModifiers();
    return int16_t((keys & kCommandKey ? 1 : 0) | (keys & kShiftKey ? 2 : 0) | (keys & kOptionKey ? 4 : 0) |
                   (keys & kControlKey ? 8 : 0));
}

// The choice goes to the application's method; whether there was one.
bool CallMenuMethod(ChartArea* area, int16_t menu, int16_t item) {
    // An empty name means that the application takes no menu choices, and false lets the built-in
    // command run.
    if (!area->menuMethod[0]) return false;
    const int16_t method = HostFindMethodByName(area->menuMethod);
    // From here on the result is true even if the method is not found or its parameters cannot be
    // made, so the built-in command does not run in its place.
    if (method <= 0) return true;
    Handle values = 0;
    if (NewHostValueArray(3, &values) != noErr) return true;
    // The method's three parameters in order: the area's handle as a number, the command code and
    // the modifier keys.
    const int32_t longs[3] = {int32_t(uint32_t(AreaHandleOf(area))), MenuCommandCode(area, menu, item), Modifiers()};
    // The value array counts from 1 while longs counts from 0, hence the i - 1 below.
    for (int16_t i = 1; i <= 3; i++) {
        EngineValueRecord* v = GetHostValueAt(values, i);
        v->type = kEngineLong;
        v->Write<int32_t>(kValuePayload, longs[i - 1]);
    }
    HostCallMethod(method, values, 3);
    // The array belongs to this function and must outlive the call that reads it.
    DisposeChartHandle(values);
    return true;
}

// --- The handlers ---

void ArrangeMenu(ChartArea* area, int16_t item) {
    if (!GetSelectionList(area)) return;
    switch (item) {
    case 1: BringSelectionToEnd(area, true); break;
    case 2: BringSelectionToEnd(area, false); break;
    case 3: MoveSelectionOneStep(area, true); break;
    case 4: MoveSelectionOneStep(area, false); break;
    case 8: GroupSelection(area); break;
    case 9: {
        if (!(TbxCurrentModifiers() & kShiftKey)) {
            // One call takes apart one level. With Shift held, the loop below repeats it, so a
            // group inside a group is taken apart as well.
            UngroupSelection(area);
            break;
        }
        // Ungrouped members take part again until no selected group is left.
        for (int32_t pass = 0; pass < 32767; pass++) {
            const Handle list = GetSelectionList(area);
            // The list is fetched anew in each pass because ungrouping changes the selection.
            if (!AnyObject(list, [](Handle o) { return ObjectKind(o) == kObjectGroup && (ObjectFlags(o) & kObjectSelected); }))
                break;
            // List counts are int16_t, whose largest value is 32767. Stopping at 32700 leaves some
            // room for the members that an ungrouping brings into the list.
            if (ObjectListCount(area->objectList) >= 32700) break;
            UngroupSelection(area);
        }
        break;
    }
    default: break;
    }
}

// Works on the single selected chart. Item 1 without one creates a chart; the other items then do
// nothing.
void ChartMenu(ChartArea* area, int16_t item) {
    const Handle chart = SelectedChart(area);
    switch (item) {
    case 1:
        // Type 0 comes from the menu item itself, which names no type; menus 13 and 14 pass 1000
        // plus their item instead.
        if (chart) ChangeChartTypeFromMenu(area, chart, 0);
        else CreateChartFromDialog(area, 0);
        break;
    case 5:
        if (chart) RunLegendDialog(area, chart);
        break;
    case 6:
        // The same item opens the depth dialog for a two-dimensional chart and the view dialog for
        // a three-dimensional one; MenuCommandCode reports two different codes to match.
        if (chart && !Is3DType(ChartTypeOfObject(chart))) RunDepthDialog(area, chart);
        else if (chart) Run3DViewDialog(area, chart);
        break;
    case 7:
        if (chart) RunValuesDialog(area, chart);
        break;
    case 8:
        if (chart) RunTipsDialog(area, chart);
        break;
    case 9:
        if (chart) RunChartTypeCommand(area, chart);
        break;
    case 11:
        if (chart) UpdateChartFromData(area, true, chart);
        break;
    default: break;
    }
}

// A text size from the size menu: its item's text, or the dialog starting
// from the selection's size (12 when mixed).
void SizeMenu(ChartArea* area, int16_t item) {
    const Handle menu = MenuAt(9);
    if (!menu) return;
    int16_t size = 0;
    // The last item is the one for other sizes and opens the dialog; the items before it carry
    // their size as text.
    if (item < TbxCountMItems(menu)) {
        uint8_t text[256] = {0};
        TbxGetMenuItemText(menu, item, text);
        // Reading stops at the first character that is not a digit. The limit is tested before
        // each digit is added, so the largest result is 2999 * 10 + 9 = 29999, which still fits an
        // int16_t.
        for (int i = 1; i <= text[0] && text[i] >= '0' && text[i] <= '9' && size < 3000; ++i)
            size = int16_t(size * 10 + (text[i] - '0'));
        if (size <= 0) return;
    } else {
        CurrentTextStyle style{};
        size = QuerySelectionAttribute(area, kSelectionTextStyle, &style) ? style.size
                                                                           : area->Get<int16_t>(kSetTextFont + 2);
        if (size <= 0) size = 12;
        if (!RunFontSizeDialog(area, &size)) return;
    }
    ::TextStyle style{};
    style.tsSize = size;
    // Mode 4 is TextEdit's flag for the size alone, so the zero font, face and colour in the
    // record are not applied.
    SetTextStyleCommand(area, 4, &style);
}

// An item's position says nothing about its font number, so the number is looked up from the menu.
// An item that gives none changes nothing.
void FontMenu(ChartArea* area, int16_t item) {
    int16_t font = 0;
    if (!GetMenuItemFontNumber(area, item, &font, MenuAt(8))) return;
    ::TextStyle style{};
    style.tsFont = font;
    SetTextStyleCommand(area, 1, &style);
}

void LineWidthDialog(ChartArea* area) {
    int32_t width = 0;
    // A negative width stands for a mixed selection. The dialog then starts from 1024, or from the
    // area's current width when nothing is selected.
    if (!QuerySelectionAttribute(area, kSelectionPenWidth, &width) || width < 0)
        width = GetSelectionList(area) ? 1024 : area->Get<int16_t>(kSetLineWidth);
    uint16_t chosen = uint16_t(std::clamp<int32_t>(width, 0, 65535));
    if (RunLineWidthDialog(area, &chosen)) SetPenWidthCommand(area, int16_t(chosen));
}

void CornerDialog(ChartArea* area) {
    int32_t radius = 0;
    // A mixed or missing radius falls back to the area's current one, with or without a selection.
    // Nothing is set unless the dialog is confirmed.
    if (!QuerySelectionAttribute(area, kSelectionCornerRadius, &radius) || radius < 0)
        radius = area->Get<int32_t>(kSetCornerRadius);
    if (RunRoundCornersDialog(area, &radius)) SetCornerRadiusCommand(area, radius);
}

// The selection aligned on the page's edges or centre; taken back with
// error 23 when it would no longer fit on the page.
void AlignDialog(ChartArea* area) {
    int16_t h = 0, v = 0;
    // A value of 0 leaves that direction alone; with both 0 there is nothing to align, and
    // returning here avoids an empty command.
    if (!RunAlignObjectsDialog(area, &h, &v) || (h == 0 && v == 0)) return;
    const Handle selection = GetSelectionList(area);
    if (!selection) return;
    const int32_t top = area->Get<int32_t>(kSetPageRect), left = area->Get<int32_t>(kSetPageRect + 4);
    const int32_t bottom = area->Get<int32_t>(kSetPageRect + 8), right = area->Get<int32_t>(kSetPageRect + 12);
    // 1, 2 and 3 stand for left, centre and right, and below for top, middle and bottom. With left
    // at 0 and right at 1000 the centre is 500; the vertical middle is counted from the bottom
    // because the top has the larger value.
    const int32_t targetH = h == 1 ? left : h == 2 ? left + (right - left) / 2 : right;
    const int32_t targetV = v == 1 ? top : v == 2 ? bottom + (top - bottom) / 2 : bottom;
    // The old place must be invalidated before the objects move; the new place follows once the
    // result is accepted.
    InvalidateListIfVisible(area, selection);
    AlignCommand(area, h, v, targetH, targetV);
    if (!ListWithinPage(area, GetSelectionList(area))) {
        // Relies on AlignCommand being the latest undoable step, so nothing undoable may be put
        // between the two. The return leaves the chart unmarked as changed.
        UndoOrRedo(area);
        ShowChartError(area, 23);
        return;
    }
    MarkChartChanged(area);
    RecomputeSelectionBounds(area);
    InvalidateListIfVisible(area, GetSelectionList(area));
}

// --- Hot links (menu 7, items 9 to 12) ---

constexpr FourCharCode kPictureLink = 0x50494354; // 'PICT'

// An object without a name matches nothing, not even an empty name. The comparison ignores case
// and diacritical marks.
bool HasLinkNamed(Handle object, const uint8_t* name) {
    uint8_t own[256];
    GetObjectName(object, own);
    return own[0] && TbxEqualString(own, name, false, false);
}

// Selects every object linked to the name, inside groups too; whether any.
bool SelectLinked(ChartArea* area, Handle list, const uint8_t* name) {
    // Sets the flags on the objects directly. The caller therefore clears the old selection first
    // and calls RebuildSelectionGroup afterwards, so that the selection list agrees with the
    // flags.
    bool any = false;
    for (int16_t i = 0, n = ObjectListCount(list); i < n; ++i) {
        const Handle object = ObjectListAt(list, i);
        if (!object || DeletedForUndo(object)) continue;
        // Members are searched first, and a group is selected along with the linked objects found
        // in it. Its own name is compared only when no member matched.
        if (ObjectKind(object) == kObjectGroup &&
            SelectLinked(area, Handle(ObjectGet<int32_t>(object, kGroupMembers)), name)) {
            SetObjectSelected(object, true);
            any = true;
        } else if (HasLinkNamed(object, name)) {
            SetObjectSelected(object, true);
            any = true;
        }
    }
    return any;
}

// Undo is discarded before the dialogs, so it is gone even if the person cancels. A cancelled
// choice returns at once; the cases that reach the end report their error there.
void HotLinkMenu(ChartArea* area, int16_t item) {
    DiscardChartUndo(area);
    HotLinkReference link{};
    OSErr err = noErr;
    switch (item) {
    case 9: {
        const Handle selection = GetSelectionList(area);
        uint8_t name[256] = {0};
        if (!selection || !RunHotLinkPublishDialog(area, name)) return;
        // A name can be published once per area; a second use is answered with note 1 and changes
        // nothing.
        if (FindHotLink(area, kPictureLink, name)) {
            ShowStringAlert(area, kChartNoteAlert, 1);
            return;
        }
        err = PublishHotLink(area, name, selection);
        break;
    }
    case 10:
        if (!ChooseObjectHotLink(area, 1, &link)) return;
        DeselectAll(area);
        SelectLinked(area, area->objectList, link.name);
        RebuildSelectionGroup(area);
        break;
    case 11:
        if (!ChooseAreaHotLink(area, 2, &link)) return;
        err = UnpublishHotLink(area, link.kind, link.name);
        break;
    case 12: {
        const Handle selection = GetSelectionList(area);
        if (!selection || !ChooseAreaHotLink(area, 3, &link)) return;
        // One object in the selection, or inside a selected group, that already carries the name
        // refuses the whole addition, so no object is added to the same link twice.
        if (AnyObject(selection, [&](Handle o) { return HasLinkNamed(o, link.name); })) {
            ShowStringAlert(area, kChartNoteAlert, 2);
            return;
        }
        err = AddObjectsToHotLink(area, selection, link.kind, link.name);
        break;
    }
    default: return;
    }
    if (err != noErr) ShowChartError(area, err);
}

// The display format of the references of the selected texts, or of those
// within the selected characters of the text being edited; a date or time
// format the dialog names is kept by its code too.
void FieldFormatMenu(ChartArea* area) {
    DiscardChartUndo(area);
    int16_t date = 0, time = 0;
    uint8_t format[256] = {0};
    if (!RunFieldFormatDialog(area, &date, &time, format)) return;
    // The kind says which code goes with the format: 1 for a date, 2 for a time, 0 for neither. If
    // the dialog returned both, the date wins.
    const uint8_t kind = date ? 1 : time ? 2 : 0;
    SetFieldReferenceFormat(area, kind, uint8_t(date ? date : time), format, GetSelectionList(area));
}

// --- A chosen field (menu 7, item 1) ---

constexpr int16_t kFieldTypePicture = 3;
constexpr int16_t kFieldTypeBoolean = 6;
constexpr int16_t kFieldTypeBlob = 30;
constexpr int16_t kBooleanFormatString = 14500;
// Side of the square a picture object is given before its picture is known; it stays when the
// field yields no picture.
constexpr int32_t kMissingPictureSide = 72 * 1024;

// A reference entry to the field: the table's name in its brackets and the
// field's name as the engine gives them, with the format text; 0 when it
// cannot be made.
Handle NewReferenceEntry(int16_t table, int16_t field, const uint8_t* text, const uint8_t* format) {
    // Gives either a finished entry, owned by the caller, or 0 with nothing left allocated.
    const Handle entry = NewChartHandle(kRefTexts);
    if (!entry) return 0;
    // Only the fixed part exists so far. Clearing it gives the fields not written below a defined
    // value before the two texts are set.
    std::memset(TbxDeref(entry), 0, kRefTexts);
    std::memcpy(TbxDeref(entry) + kRefTable, &table, 2);
    std::memcpy(TbxDeref(entry) + kRefField, &field, 2);
    // Both calls may resize the entry, so the table and field are written beforehand and no
    // pointer into the handle is kept across them.
    if (SetReferenceText(entry, text) != noErr || SetFormatText(entry, format) != noErr) {
        DisposeChartHandle(entry);
        return 0;
    }
    return entry;
}

// Builds the reference text from the current names. With the default separators, table Orders and
// field Total give [Orders]Total; the separators in the chart globals take precedence.
Handle NewFieldReferenceEntry(int16_t table, int16_t field, const uint8_t* format) {
    const ChartGlobals* chart = ChartState();
    uint8_t tableName[256] = {0}, fieldName[256] = {0}, text[256] = {0};
    HostGetTableName(table, tableName, nullptr);
    HostGetFieldInfo(table, field, nullptr, nullptr, fieldName);
    AppendCharToPString(text, uint8_t(chart ? chart->separatorChars[0] : '['));
    AppendPStringRaw(tableName, text);
    AppendCharToPString(text, uint8_t(chart ? chart->separatorChars[1] : ']'));
    AppendPStringRaw(fieldName, text);
    return NewReferenceEntry(table, field, text, format);
}

// The entry takes the text object's selection with its display text; the
// entry is freed when the text cannot take it.
bool InsertReferenceInto(ChartArea* area, bool draw, Handle entry, Handle object) {
    Handle shown = FieldReferenceDisplayText(area, entry);
    // The reference goes in together with the text it shows. If no display text could be made,
    // nothing is inserted and the entry is freed as on any other failure.
    const bool inserted =
        shown && InsertFieldReference(area, draw, entry, TbxGetHandleSize(shown), TbxDeref(shown), object);
    // The display text is a temporary of this function, whereas an inserted entry belongs to the
    // text object from then on.
    DisposeChartHandle(shown);
    if (!inserted) DisposeChartHandle(entry);
    return inserted;
}

// A new object that shows the field: its picture, or a text holding a
// reference to it.
OSErr NewFieldObject(ChartArea* area, int16_t table, int16_t field, int16_t type, Handle entry, Handle* object) {
    *object = 0;
    // The entry passes to this function whatever the result. A picture keeps its table and field
    // in the object itself and needs no entry, so it is freed at once.
    if (type == kFieldTypePicture) {
        DisposeChartHandle(entry);
        // The top left corner is at the origin and the bottom is negative, because vertical units
        // grow upwards.
        const UnitsRect square{0, 0, -kMissingPictureSide, kMissingPictureSide};
        OSErr err = CreatePictureObject(area, 0, &square, object);
        if (err != noErr) return err;
        ObjectPut<int16_t>(*object, kPictTable, table);
        ObjectPut<int16_t>(*object, kPictField, field);
        // RefreshFieldValues works on lists, so the object is put into a temporary one to load its
        // picture. Disposing of the list afterwards frees the list handle and leaves the object in
        // use.
        Handle list = 0;
        if (NewObjectList(0, &list) == noErr && AppendObjectToList(*object, list) == noErr)
            RefreshFieldValues(area, false, list);
        DisposeChartHandle(list);
        // A field with a picture gives the object that picture's size.
        if (const Handle picture = Handle(ObjectGet<int32_t>(*object, kPictHandle))) {
            Rect frame;
            TbxGetPictureFrame(picture, &frame);
            // An empty frame would make an object without an area, so the square is kept in that
            // case.
            if (frame.right > frame.left && frame.bottom > frame.top) {
                const UnitsRect sized{0, 0, -PointsToUnits(int16_t(frame.bottom - frame.top)),
                                      PointsToUnits(int16_t(frame.right - frame.left))};
                // The bounds are derived from the rectangle and must be recomputed after it
                // changes.
                SetObjectRect(*object, sized);
                RecomputeObjectBounds(area, *object);
            }
        }
        return noErr;
    }
    OSErr err = NewTextObjectFromText(area, 0, 0, object);
    if (err != noErr) {
        DisposeChartHandle(entry);
        return err;
    }
    // A failed insertion has already freed the entry, so just the new text object is left to
    // dispose of.
    if (!InsertReferenceInto(area, false, entry, *object)) {
        DisposeDrawingObject(area, object);
        return memFullErr;
    }
    // The layout comes first because the inserted reference changes the text that the bounds
    // enclose.
    LayoutTextObject(area, *object);
    RecomputeObjectBounds(area, *object);
    return noErr;
}

// The field chooser: while a text is edited a reference to the field goes
// in at its selection (a picture or BLOB has no text to show there);
// otherwise a new object shows the field at the paste point.
void ChooseFieldMenu(ChartArea* area) {
    DiscardChartUndo(area);
    const Handle edited = area->editedText;
    int16_t table = 1, field = 0;
    if (!RunChooseFieldDialog(area, edited == 0, &table, &field)) return;
    int16_t type = -1;
    // The field's type is needed for the choices below; a field that the engine cannot describe
    // ends the command without a message.
    if (HostGetFieldInfo(table, field, &type, nullptr, nullptr) != 0) return;
    if (edited && (type == kFieldTypePicture || type == kFieldTypeBlob)) return;
    uint8_t format[256] = {0};
    if (type == kFieldTypeBoolean) {
        if (const Handle text = TbxGetString(kBooleanFormatString)) {
            // A Pascal string: its first byte is the length, so length + 1 bytes are copied and an
            // empty format stays a single zero byte.
            std::memcpy(format, TbxDeref(text), size_t(uint8_t(TbxDeref(text)[0])) + 1);
            TbxReleaseResource(text);
        }
    }
    const Handle entry = NewFieldReferenceEntry(table, field, format);
    if (!entry) return;
    if (edited) {
        // On failure the entry is already freed, so returning is enough.
        if (!InsertReferenceInto(area, true, entry, edited)) return;
        LayoutTextObject(area, edited);
        RecomputeSelectionBounds(area);
    } else {
        Handle object = 0;
        OSErr err = NewFieldObject(area, table, field, type, entry, &object);
        if (err == noErr) {
            // The old selection is cleared before placing, so that it does not stay selected
            // beside the new object.
            DeselectAll(area);
            err = PlaceNewObject(area, false, true, true, kPlaceAtPastePoint, 0, object);
        }
        if (err != noErr) {
            ShowChartError(area, err);
            return;
        }
    }
    // Reached by both ways once the reference or object is in place; the failures above return
    // earlier and leave the chart unmarked.
    PublishFieldLinks(area);
    MarkChartChanged(area);
    area->actionCode = 5;
}

// The characters selected in the edited text (1 to 253) become a
// reference: to the field they name, or else to the expression they are.
void MakeFieldReferenceFromText(ChartArea* area) {
    constexpr int16_t kExpressionTable = -3;
    DiscardChartUndo(area);
    const Handle object = area->editedText;
    const TEHandle record = object ? TextObjectRecord(object) : TEHandle(0);
    if (!record) return;
    // Must come before the record is read, since it may change the selection's start and end.
    NormaliseTextSelection(area, object);
    const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(Handle(record)));
    const int32_t n = r->selEnd - r->selStart;
    // An empty selection names nothing, and longer ones are refused so that the text fits the
    // Pascal string built below.
    if (n < 1 || n > 253) return;
    // Sets the length byte to n and the rest to zero; the characters are copied in behind it.
    uint8_t text[256] = {uint8_t(n)};
    std::memcpy(text + 1, TbxDeref(r->hText) + r->selStart, size_t(n));
    int16_t table = 0, field = 0;
    const uint8_t none[1] = {0};
    // A text that resolves to a field is rebuilt from the field's current names. Any other text is
    // stored as typed, under the expression table number -3 with field 0.
    const Handle entry = HostTokenizeText(text, &table, &field) == 0 && table >= 1 && field >= 1
                             ? NewFieldReferenceEntry(table, field, none)
                             : NewReferenceEntry(kExpressionTable, 0, text, none);
    if (!entry || !InsertReferenceInto(area, true, entry, object)) return;
    LayoutTextObject(area, object);
    RecomputeSelectionBounds(area);
    PublishFieldLinks(area);
    MarkChartChanged(area);
}

// The selected objects' data (field values, pictures of fields, hot
// links) brought up to date.
void RefreshSelectionMenu(ChartArea* area) {
    DiscardChartUndo(area);
    const Handle selection = GetSelectionList(area);
    if (!selection) return;
    // The single | is deliberate: both functions have to run, and || would skip the linked objects
    // whenever a field value had changed.
    if (RefreshFieldValues(area, true, selection) | RefreshLinkedObjects(area, selection)) MarkChartChanged(area);
}

// The texts show the fields' values or the references themselves; every
// object's data follows at once.
void FieldDisplayMenu(ChartArea* area) {
    DiscardChartUndo(area);
    // Toggles the setting before the refresh that reads it; UpdateAreaOptionMenus then switches
    // the wording of menu 7's item 6 to match.
    area->settings[kSetFieldDisplay] = area->settings[kSetFieldDisplay] ? 0 : 1;
    RefreshFieldValues(area, true, area->objectList);
    RefreshLinkedObjects(area, area->objectList);
    RecomputeSelectionBounds(area);
    UpdateAreaOptionMenus(area);
}

// Menu 10: plain, or one of bold, italic, underline, outline and shadow
// switched on the text, each character keeping its other bits.
void StyleMenu(ChartArea* area, int16_t item) {
    if (item < 1 || item > 6) return;
    ::TextStyle style{};
    style.tsFace = item == 1 ? int16_t(0) : kStyleBits[item - 2];
    // Plain sets the face to 0 and so clears all styles. The other items add the toggle flag, so
    // item 3 switches italic and leaves bold as it is.
    SetTextStyleCommand(area, item == 1 ? int16_t(kTEDoFace) : int16_t(kTEDoFace | kTEDoToggle), &style);
}

// Menus 11, 20 and 22: the item's colour (or the one the picker gives) as
// the text, fill or line colour; afterwards the palettes show as many
// colours as the screen again.
void ColorMenu(ChartArea* area, int16_t menu, int16_t item) {
    DiscardChartUndo(area);
    uint32_t packed = 0;
    // No colour, for example after the picker was cancelled, leaves the objects and the palettes
    // as they are.
    if (!GetPaletteColor(area, item, &packed)) return;
    if (menu == 11) {
        ::TextStyle style{};
        UnpackRGB(packed, &style.tsColor);
        SetTextStyleCommand(area, kTEDoColor, &style);
    } else if (menu == 20) {
        SetFillColorCommand(area, int32_t(packed));
    } else {
        SetPenColorCommand(area, int32_t(packed));
    }
    if (const ChartGlobals* chart = Chart(); chart && chart->colorMode)
        ScreenDepthChanged(area, std::min<int32_t>(ScreenColorCount(TbxGetMainDevice()), 256));
}

// The reverse of PatternItem: 1 is no paint, 2 and 3 are solid with value 0 or 10000, and later
// items are patterns. Item 7 sets pattern 4, which is marked again as 3 + 4 = 7.
void PatternMenu(ChartArea* area, int16_t item, bool pen) {
    if (item == 1) pen ? SetPenPatternCommand(area, 0, 0) : SetFillPatternCommand(area, 0, 0);
    else if (item == 2 || item == 3) pen ? SetPenSolidCommand(area, item == 2 ? 0 : 10000)
                                         : SetFillSolidCommand(area, item == 2 ? 0 : 10000);
    else if (item >= 4) pen ? SetPenPatternCommand(area, 2, int16_t(item - 3))
                            : SetFillPatternCommand(area, 2, int16_t(item - 3));
}

// Maps a menu number and item to its command. Handlers that need a chart look up the single
// selected one themselves, because a choice can also arrive from a routine and not just from an
// enabled item.
void RunHandler(ChartArea* area, int16_t menu, int16_t item) {
    switch (menu) {
    case 2: HandleChartFileMenu(area, item); break;
    case 3: HandleEditMenu(area, item); break;
    case 5: ChartMenu(area, item); break;
    case 7:
        if (item >= 9 && item <= 12) HotLinkMenu(area, item);
        else if (item == 1) ChooseFieldMenu(area);
        else if (item == 8) {
            DiscardChartUndo(area);
            SubscribeToPublishedItem(area);
        } else if (item == 2) FieldFormatMenu(area);
        else if (item == 3) MakeFieldReferenceFromText(area);
        else if (item == 4) RefreshSelectionMenu(area);
        else if (item == 6) FieldDisplayMenu(area);
        break;
    case 15:
        if (const Handle chart = SelectedChart(area)) {
            if (!Is3DType(ChartTypeOfObject(chart))) {
                // The first axis of an XY chart holds values, so it gets the value axis dialog
                // with the extra argument true; other two-dimensional charts have categories
                // there.
                if (item == 1 && ChartTypeOfObject(chart) != kXYChartType) RunCategoryAxisDialog(area, chart);
                else if (item == 1) RunValueAxisDialog(area, chart, true);
                else if (item == 2) RunValueAxisDialog(area, chart);
            } else if (item == 1 || item == 2) {
                Run3DAxisCatSeriesDialog(area, chart, item == 1 ? int16_t(0) : int16_t(2));
            } else if (item == 3) {
                Run3DAxisValuesDialog(area, chart);
            }
        }
        break;
    case 16:
    case 17:
        // Two-dimensional: category and value axis; three-dimensional:
        // category, series and value axis.
        if (const Handle chart = SelectedChart(area)) {
            const bool deep = Is3DType(ChartTypeOfObject(chart));
            // Axis numbers are 0 for category, 1 for value and 2 for series. Items 1, 2 and 3 of a
            // three-dimensional chart therefore give 0, 2 and 1, while items 1 and 2 of a
            // two-dimensional one give 0 and 1.
            const int16_t axis = deep ? (item == 1 ? 0 : item == 2 ? 2 : item == 3 ? 1 : int16_t(item - 3))
                                      : (item <= 2 ? int16_t(item - 1) : int16_t(item - 2));
            if (menu == 16) RunGridLinesDialog(area, chart, axis);
            else RunTitlesDialog(area, chart, axis);
        }
        break;
    case 1:
        if (item == 1) RunAboutDialog(area);
        break;
    case 13:
    case 14:
        // A choice from the submenu of the other dimension is ignored for a selected chart.
        // Without one, the creation dialog opens whichever item was chosen.
        if (const Handle chart = SelectedChart(area)) {
            // Each dimension has its own submenu.
            if ((menu == 14) == Is3DType(ChartTypeOfObject(chart)))
                ChangeChartTypeFromMenu(area, chart, int16_t(1000 + item));
        } else {
            CreateChartFromDialog(area, 0);
        }
        break;
    case 12:
        DiscardChartUndo(area);
        // 0, 1 and -1 are TextEdit's codes for left, centre and right; UpdateMarks turns them back
        // into items 1 to 3.
        if (item >= 1 && item <= 3) SetJustificationCommand(area, item == 1 ? 0 : item == 2 ? 1 : -1);
        break;
    case 18:
        HandleViewMenu(area, item);
        UpdateAreaOptionMenus(area);
        break;
    case 10: StyleMenu(area, item); break;
    case 11:
    case 20:
    case 22: ColorMenu(area, menu, item); break;
    case 19: PatternMenu(area, item, false); break;
    case 21: PatternMenu(area, item, true); break;
    case 23:
        if (item >= 1 && item <= 5) SetPenWidthCommand(area, kLineWidths[item - 1]);
        else if (item == 6) LineWidthDialog(area);
        break;
    case 24:
        // Items count from 1 and the arrow codes from 0: item 1 is code 0 and item 4 is code 3.
        if (item >= 1 && item <= 4) SetArrowEndsCommand(area, uint8_t(item - 1));
        break;
    case 25:
        if (item == 6) AlignDialog(area);
        else ArrangeMenu(area, item);
        break;
    case 6:
        if (item == 10) {
            DiscardChartUndo(area);
            CornerDialog(area);
        }
        break;
    case 8:
        DiscardChartUndo(area);
        FontMenu(area, item);
        break;
    case 9:
        DiscardChartUndo(area);
        SizeMenu(area, item);
        break;
    default: break;
    }
    // Set after any choice, even one that did nothing, because the commands may change the
    // selection or the settings on which the enabled items and marks depend.
    area->menusStale = 1;
}

// The mark tells the two sources apart: a check mark for the selection's value, the listed
// character for the area's current setting. Item 0 removes the mark.
void SetMarkFromValue(ChartArea* area, int16_t menu, int16_t item, bool selection) {
    const int16_t mark = selection ? kCheckMark : GetCharFromResourceList(1, kChartCharsList);
    SetMenuItemMark(area, menu, item, item ? mark : int16_t(0));
}

// The line width menu's item of a width: 1 to 5 for its widths, 6 for any
// other, none when mixed.
int16_t LineWidthItem(int32_t width) {
    // A width of 2048 gives item 3; 3000 is not in the table and gives item 6.
    if (width == -1) return 0;
    for (int16_t i = 0; i < 5; i++)
        if (width == kLineWidths[i]) return int16_t(i + 1);
    return 6;
}

// --- Marks of the text, fill and pen menus ---

// The text style the marks show: the edited text's at its selected
// characters, else the selected texts' (a part that differs: font and
// size -1, face 0x8000, colour -3), else with nothing selected the area's
// current style; false when the selection holds no text.
bool MarkedTextStyle(ChartArea* area, bool selection, CurrentTextStyle* style) {
    if (const Handle edited = area->editedText)
        if (const TEHandle record = TextObjectRecord(edited)) {
            // Goes in asking for all attributes. GetContinuousStyle leaves set only the flags of
            // those that are the same throughout the selected characters; the others take their
            // mixed values below.
            int16_t mode = kTEDoAll;
            ::TextStyle found{};
            GetContinuousStyle(area, false, &mode, &found, record);
            *style = CurrentTextStyle{(mode & kTEDoFont) ? found.tsFont : int16_t(-1),
                                      (mode & kTEDoSize) ? found.tsSize : int16_t(-1),
                                      (mode & kTEDoFace) ? int16_t(found.tsFace) : int16_t(0x8000),
                                      (mode & kTEDoColor) ? int32_t(PackRGB(&found.tsColor)) : -3};
            return true;
        }
    if (QuerySelectionAttribute(area, kSelectionTextStyle, style)) return true;
    if (selection) return false;
    // The settings hold font, size, face and colour in the layout of CurrentTextStyle from
    // kSetTextFont on, so the two must be changed together.
    std::memcpy(style, area->settings + kSetTextFont, sizeof *style);
    return true;
}

// The font menu's item that names the font, 0 for none.
int16_t FontItem(int16_t font) {
    // Fonts are matched by name because the menu holds names, not numbers. The comparison ignores
    // case but respects diacritical marks; a negative font, which stands for a mixed selection,
    // finds no item.
    const Handle menu = MenuAt(8);
    if (!menu || font < 0) return 0;
    uint8_t name[256] = {0};
    TbxGetFontName(font, name);
    if (!name[0]) return 0;
    for (int16_t item = 1, n = TbxCountMItems(menu); item <= n; item++) {
        uint8_t text[256] = {0};
        TbxGetMenuItemText(menu, item, text);
        if (TbxEqualString(text, name, false, true)) return item;
    }
    return 0;
}

// The size an item of the size menu names: a text of up to 5 digits of a
// value up to 32767; 0 for any other text.
int16_t SizeOfItem(Handle menu, int16_t item) {
    uint8_t text[256] = {0};
    TbxGetMenuItemText(menu, item, text);
    // Five digits give at most 99999, which the int32_t below holds easily. "12" gives 12, while
    // "48000" passes this test and becomes 0 at the end because it exceeds 32767.
    if (text[0] < 1 || text[0] > 5) return 0;
    int32_t size = 0;
    for (int i = 1; i <= text[0]; i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
        size = size * 10 + (text[i] - '0');
    }
    return size <= 32767 ? int16_t(size) : int16_t(0);
}

// The item of the size: the one naming it, else the last (other sizes);
// none for a mixed size.
int16_t SizeItem(int16_t size) {
    const Handle menu = MenuAt(9);
    if (!menu || size < 0) return 0;
    const int16_t n = TbxCountMItems(menu);
    // SizeOfItem gives 0 for items that name no size, so without the test for size > 0 a size of 0
    // would match the first of them.
    for (int16_t item = 1; item <= n; item++)
        if (SizeOfItem(menu, item) == size && size > 0) return item;
    return n;
}

// The size items of a font of the font menu are shown in outline style for
// the sizes the font has as a real font. The faces of this system are all
// drawn from scalable outlines, so a font it knows has every size.
void ShowRealSizes(int16_t font) {
    const Handle menu = MenuAt(9);
    if (!menu) return;
    uint8_t name[256] = {0};
    TbxGetFontName(font, name);
    // Items that name no size keep the style they have.
    for (int16_t item = 1, n = TbxCountMItems(menu); item <= n; item++)
        if (SizeOfItem(menu, item) > 0) TbxSetItemStyle(menu, item, name[0] ? kOutline : 0);
}

// The style menu's checks: plain alone for face 0, else an item for each
// of bold, italic, underline, outline and shadow; none for a mixed face.
void MarkStyleMenu(ChartArea* area, bool known, int16_t face, int16_t mark) {
    // An unknown or mixed face clears all six checks, plain included. A face of bold and italic
    // checks items 2 and 3.
    const bool mixed = !known || face == int16_t(0x8000);
    SetMenuItemChecked(area, 10, 1, !mixed && face == 0, mark);
    for (int16_t item = 2; item <= 6; item++)
        SetMenuItemChecked(area, 10, item, !mixed && (face & kStyleBits[item - 2]) != 0, mark);
}

// The item of a colour menu that shows a colour: its palette cell while
// the palettes show more than 8 colours, else one of the seven basic
// colours, item 8 standing for any other; 0 for none (-3: none or mixed).
int16_t ColorItem(int32_t color) {
    // The result is an item number counted from 1, so palette entry 4 is item 5. The colours are
    // compared in packed form.
    const ChartGlobals* chart = Chart();
    if (color == -3 || !chart) return 0;
    if (chart->paletteColorCount > 8) {
        int16_t entries = 0;
        // The palette handle begins with its entry count as two bytes; a missing or shorter handle
        // counts as having no entries.
        if (chart->palette && TbxGetHandleSize(chart->palette) >= 2) std::memcpy(&entries, TbxDeref(chart->palette), 2);
        // Entries beyond the number of colours shown have no cell in the menu, so they are not
        // searched.
        for (int16_t e = 0; e < std::min<int32_t>(entries, chart->paletteColorCount); e++) {
            RGBColor rgb;
            TbxGetEntryColor(chart->palette, e, &rgb);
            if (int32_t(PackRGB(&rgb)) == color) return int16_t(e + 1);
        }
        return 0;
    }
    for (int16_t k = 0; k < 7; k++)
        if (int32_t(chart->basicColors[k]) == color) return int16_t(k + 1);
    return 8;
}

// The item of a pattern menu that shows a paint: item 1 for none, 2 or 3
// for solid by its value, 3 + n for the area's pattern n; 0 for any other
// (a mixed paint).
int16_t PatternItem(ChartArea* area, const uint8_t* paint, bool pen) {
    // A solid paint is item 2 for value 0 and item 3 for any other value. Patterns are recognised
    // by comparing their 8 bytes with the area's table, so the first of two equal patterns is the
    // one marked.
    switch (paint[kPaintMode]) {
    case 0: return 1;
    case 1: {
        int16_t value;
        std::memcpy(&value, paint + kPaintValue, 2);
        return value == 0 ? 2 : 3;
    }
    case 2: {
        const uint8_t* table = area->settings + (pen ? kSetPenPatterns : kSetFillPatterns);
        for (int16_t n = 1; n <= kAreaPatternCount; n++)
            if (std::memcmp(paint + kPaintPattern, table + 8 * (n - 1), 8) == 0) return int16_t(3 + n);
        return 0;
    }
    default: return 0;
    }
}

// The pattern and colour menus of the fill (19, 20) or the pen (21, 22):
// the selection's paint, else with nothing selected the area's current
// one; the colour menu shows no colour while the paint is none.
void MarkPaintMenus(ChartArea* area, bool selection, bool pen) {
    const int16_t patterns = pen ? 21 : 19, colors = pen ? 22 : 20;
    uint8_t paint[kPaintSpecSize] = {0};
    // A selection without a common paint stays unknown and gets no mark; the area's current paint
    // stands in only when nothing is selected.
    bool known = QuerySelectionAttribute(area, pen ? kSelectionPen : kSelectionFill, paint);
    if (!known && !selection) {
        std::memcpy(paint, area->settings + (pen ? kSetPen : kSetFill), kPaintSpecSize);
        known = true;
    }
    const int16_t patternItem = known ? PatternItem(area, paint, pen) : int16_t(0);
    int32_t color = -3;
    // Asked separately from the paint, because objects whose patterns differ may still share one
    // colour.
    if (!QuerySelectionAttribute(area, pen ? kSelectionPenColor : kSelectionFillColor, &color)) {
        color = -3;
        if (!selection) color = area->Get<int32_t>((pen ? kSetPen : kSetFill) + kPaintColor);
    }
    if (known && paint[kPaintMode] == 0) color = -3;
    const int16_t colorItem = ColorItem(color);
    SetMarkFromValue(area, patterns, patternItem, selection);
    SetMarkFromValue(area, colors, colorItem, selection);
    (pen ? area->penColorShown : area->fillColorShown) = color;
    // In markedItems, 0 is the text colour, 1 and 2 the fill's pattern and colour, 3 and 4 the
    // pen's.
    area->markedItems[pen ? 3 : 1] = patternItem;
    area->markedItems[pen ? 4 : 2] = colorItem;
}

// The axis submenus name the axes of the selected chart: category (or X)
// and value axis for a two-dimensional chart, category, series and value
// axis for a three-dimensional one, whose third item is put in.
void NameAxisItems(ChartArea* area, Handle chart) {
    // Acts on the shared real menus, so it needs an active area. Without a single selected chart
    // the submenus keep their last form.
    if (!chart || !Live(area)) return;
    const int16_t type = ChartTypeOfObject(chart);
    const bool deep = Is3DType(type);
    for (int16_t menu : {15, 16, 17}) {
        const Handle real = MenuAt(menu);
        if (!real) continue;
        const int16_t items = TbxCountMItems(real);
        // The item count shows which form the submenu has, so repeated calls do not insert the
        // third item twice. The new item goes after item 2 and is enabled at once.
        if (deep && items < 3) {
            uint8_t text[256] = {0};
            TbxGetIndString(text, kMenuTextsList, 7);
            TbxInsMenuItem(real, text, 2);
            SetMenuItemEnabled(area, menu, 3, true);
        } else if (!deep && items >= 3) {
            TbxDelMenuItem(real, 3);
        }
        // Entry 14 is used just for a two-dimensional XY chart, whose first axis is not a category
        // axis.
        SetMenuItemTextFromList(area, menu, 1, deep || type != kXYChartType ? 15 : 14);
        SetMenuItemTextFromList(area, menu, 2, deep ? 6 : 5);
        if (deep) SetMenuItemTextFromList(area, menu, 3, 7);
    }
}

void UpdateMarks(ChartArea* area, bool selection) {
    int32_t width = 0;
    int16_t item = 0;
    // An attribute that the selection does not have leaves item at 0, which clears the mark. The
    // area's current value is used only with nothing selected; the other attributes follow the
    // same rule.
    if (QuerySelectionAttribute(area, kSelectionPenWidth, &width)) item = LineWidthItem(width);
    else if (!selection) item = LineWidthItem(area->Get<int16_t>(kSetLineWidth));
    SetMarkFromValue(area, 23, item, selection);
    int8_t ends = -1;
    item = 0;
    if (QuerySelectionAttribute(area, kSelectionLineEnds, &ends) && ends >= 0 && ends <= 3) item = int16_t(ends + 1);
    else if (!selection) item = int16_t(area->settings[kSetArrowEnds] + 1);
    SetMarkFromValue(area, 24, item <= 4 ? item : int16_t(0), selection);
    // A value that matches none of the three justifications, so a selection without an answer ends
    // with no mark.
    int16_t justification = 0x7FFF;
    if (!QuerySelectionAttribute(area, kSelectionJustification, &justification) && !selection)
        justification = int8_t(area->settings[kSetJustification]);
    SetMarkFromValue(area, 12, justification == 0 ? 1 : justification == 1 ? 2 : justification == -1 ? 3 : 0,
                     selection);

    CurrentTextStyle text{};
    const bool known = MarkedTextStyle(area, selection, &text);
    const int16_t fontItem = known ? FontItem(text.font) : int16_t(0);
    SetMarkFromValue(area, 8, fontItem, selection);
    SetMarkFromValue(area, 9, known ? SizeItem(text.size) : int16_t(0), selection);
    // Skipped when the font is mixed or not in the menu, leaving the size items styled as they
    // were.
    if (fontItem && Live(area)) ShowRealSizes(text.font);
    const int16_t mark = selection ? kCheckMark : GetCharFromResourceList(1, kChartCharsList);
    MarkStyleMenu(area, known, text.face, mark);
    area->textColorShown = known ? text.color : -3;
    area->markedItems[0] = ColorItem(area->textColorShown);
    SetMarkFromValue(area, 11, area->markedItems[0], selection);
    MarkPaintMenus(area, selection, false);
    MarkPaintMenus(area, selection, true);
}

} // namespace

// The code given to the application's method. Most menus use (menu - 1) * 1000 + item, so menu 3
// item 4 is 2004. Menus 2 and 5 have codes of their own, and their items without one return the
// plain item number.
int32_t MenuCommandCode(ChartArea* area, int16_t menu, int16_t item) {
    switch (menu) {
    case 1: return 50000 + item;
    case 2: {
        static const int16_t kCodes[15] = {0, 1001, 1002, 1013, 1003, 1004, 1015, 1014, 1006, 0, 1008, 1009, 1010, 0, 1012};
        return item >= 1 && item <= 14 && kCodes[item] ? kCodes[item] : item;
    }
    case 5:
        switch (item) {
        case 1: return 4001;
        case 5: return 4006;
        case 6: {
            const Handle chart = SelectedChart(area);
            return !chart ? 0 : Is3DType(ChartTypeOfObject(chart)) ? 4012 : 4008;
        }
        case 8: return 4017;
        case 9: return 4010;
        case 11: return 4014;
        default: return item;
        }
    default: return (menu - 1) * 1000 + item;
    }
}

// Returns 3 for a menu number out of range and 0 otherwise, whether the method or the built-in
// handler took the choice.
int16_t GetMenuHandler(ChartArea* area, int16_t menu, int16_t item) {
    if (menu < 1 || menu > kChartMenuCount) return 3;
    ChartGlobals* chart = Chart();
    // A command given by a routine goes straight to the built-in handler. This also keeps a menu
    // method that issues such a command from being called again for it.
    if (chart->commandSource != kCommandFromRoutine && CallMenuMethod(area, menu, item)) {
        // The chosen title stays highlighted until it is reset, and only the editor window has the
        // real menu bar.
        if (area->kind == kAreaInEditorWindow) TbxHiliteMenu(0);
        return 0;
    }
    RunHandler(area, menu, item);
    if (area->kind == kAreaInEditorWindow) TbxHiliteMenu(0);
    return 0;
}

// Item 0 stands for the whole menu. The limit of 31 is the highest bit of the state word.
bool MenuItemEnabled(const ChartArea* area, int16_t menu, int16_t item) {
    if (menu < 1 || menu > kChartMenuCount || item < 0 || item > 31) return false;
    return area->menuStates[menu][kEnabled] >> item & 1;
}

int16_t MarkedMenuItem(const ChartArea* area, int16_t menu) {
    return menu >= 1 && menu <= kChartMenuCount && !MultiCheck(menu) ? int16_t(area->menuStates[menu][kChecked]) : 0;
}

void SetMenuItemEnabled(ChartArea* area, int16_t menu, int16_t item, bool on) {
    if (menu < 1 || menu > kChartMenuCount || item < 0 || item > 31) return;
    // Restrictions apply only to switching on. An item the application does not allow is turned
    // off here, so callers can ask for it without checking.
    if (on && area->menusRestricted) on = area->menuStates[menu][kAllowed] >> item & 1;
    int32_t& bits = area->menuStates[menu][kEnabled];
    // The unsigned 1u lets item 31 be shifted into the top bit without signed overflow.
    bits = on ? bits | int32_t(1u << item) : bits & ~int32_t(1u << item);
    if (!Live(area)) return;
    if (const Handle real = MenuAt(menu)) on ? TbxEnableItem(real, item) : TbxDisableItem(real, item);
}

// For menus in which several items can be checked: kChecked is a set of bits here. SetMenuItemMark
// stores an item number in the same entry, so a menu has to keep to one of the two.
void SetMenuItemChecked(ChartArea* area, int16_t menu, int16_t item, bool on, int16_t mark) {
    if (menu < 1 || menu > kChartMenuCount || item < 1 || item > 31) return;
    int32_t& bits = area->menuStates[menu][kChecked];
    bits = on ? bits | int32_t(1u << item) : bits & ~int32_t(1u << item);
    if (Live(area))
        if (const Handle real = MenuAt(menu)) TbxSetItemMark(real, item, on ? mark : 0);
}

void SetMenuItemMark(ChartArea* area, int16_t menu, int16_t item, int16_t mark) {
    if (menu < 1 || menu > kChartMenuCount) return;
    int32_t& marked = area->menuStates[menu][kChecked];
    const Handle real = Live(area) ? MenuAt(menu) : 0;
    // The old mark is removed when the mark moves or is cleared. Going from item 3 to item 5
    // clears 3, stores 5 and marks 5; setting the same item again just replaces its character.
    if (marked && (marked != item || !mark) && real) TbxSetItemMark(real, int16_t(marked), 0);
    marked = mark ? item : 0;
    if (mark && item && real) TbxSetItemMark(real, item, mark);
}

void SetMenuItemTextFromList(ChartArea* area, int16_t menu, int16_t item, int16_t entry) {
    if (!Live(area)) return;
    const Handle real = MenuAt(menu);
    if (!real) return;
    uint8_t text[256] = {0};
    TbxGetIndString(text, kMenuTextsList, entry);
    // An empty or missing list entry leaves the item's present text, so the item never turns
    // blank.
    if (text[0]) TbxSetMenuItemText(real, item, text);
}

// The bits of all objects are joined, so a command is available as soon as one of them supports
// it. Objects deleted but kept for undo add nothing.
int32_t SelectionCapabilities(ChartArea* area, Handle list) {
    int32_t bits = 0;
    for (int16_t i = 0, n = ObjectListCount(list); i < n; i++)
        if (const Handle object = ObjectListAt(list, i); object && !DeletedForUndo(object))
            bits |= ObjectCapabilities(area, object);
    return bits;
}

void UpdateUndoMenuItem(ChartArea* area) {
    int16_t index = 1, list = 0;
    bool enabled = false;
    // Chooses both the string list and the entry in it, so the item can name what would be undone
    // or redone.
    UpdateUndoState(area, &index, &list, &enabled);
    if (Live(area))
        if (const Handle edit = MenuAt(3)) {
            uint8_t text[256] = {0};
            TbxGetIndString(text, list, index);
            if (text[0]) TbxSetMenuItemText(edit, 1, text);
        }
    SetMenuItemEnabled(area, 3, 1, enabled);
}

void UpdateEditorMenus(ChartArea* area) {
    // While the editor window's menus are not on there is nothing to update; areas of other kinds
    // go on regardless.
    if (area->kind == kAreaInEditorWindow && !area->editorMenusOn) return;
    // Taken before any change so that the end can tell whether a whole menu was switched. Indexed
    // by menu number; entry 0 stays unused.
    int32_t was[kChartMenuCount + 1];
    for (int16_t n = 1; n <= kChartMenuCount; n++) was[n] = area->menuStates[n][kEnabled];
    const Handle selection = GetSelectionList(area);
    const bool selected = selection && ObjectListCount(selection) > 0;
    const int16_t count = selected ? ObjectListCount(selection) : 0;
    const bool one = count == 1, several = count > 1, edit = area->editedText != 0;
    const int32_t caps = selected ? SelectionCapabilities(area, selection) : 0;
    auto bit = [caps](int b) { return (caps >> b & 1) != 0; };
    const Handle all = area->objectList;
    const bool anyObject = ObjectListCount(all) > 0;

    auto set = [area](int16_t menu, int16_t item, bool on) { SetMenuItemEnabled(area, menu, item, on); };
    // Switches a menu item together with the submenu behind it, whose own item 0 enables it as a
    // whole. Setting just one would leave the two disagreeing.
    auto pair = [&](int16_t menu, int16_t item, int16_t sub, bool on) {
        set(menu, item, on);
        set(sub, 0, on);
    };
    set(2, 11, anyObject);
    set(2, 12, AnyObject(all, CarriesFieldData));
    for (int16_t item : {3, 4, 6}) set(3, item, selected);
    set(3, 7, selected && !edit);
    set(3, 9, anyObject);
    set(4, 0, !selected || bit(0));
    // With nothing selected the attribute items stay on, because the marks then show the area's
    // current settings.
    pair(4, 1, 8, !selected || bit(1));
    pair(4, 2, 9, !selected || bit(2));
    pair(4, 3, 10, !selected || bit(3));
    // Bits and items cross here: item 4, the colours, uses bit 5, and item 5, the justification,
    // uses bit 4.
    pair(4, 4, 11, !selected || bit(5));
    pair(4, 5, 12, !selected || bit(4));
    if (selected) {
        set(5, 1, true);
        const bool holdsChart = bit(26) || bit(27);
        if (one && holdsChart) SetMenuItemTextFromList(area, 5, 1, 13);
        else if (several && holdsChart) SetMenuItemTextFromList(area, 5, 1, 12);
    } else {
        SetMenuItemTextFromList(area, 5, 1, 12);
    }
    // These commands work on a single chart, so several selected objects disable them even if all
    // are charts.
    pair(5, 2, 15, one && bit(6));
    pair(5, 3, 16, one && bit(7));
    pair(5, 4, 17, one && bit(8));
    set(5, 5, one && bit(9));
    set(5, 6, one && bit(11));
    set(5, 7, one && bit(12));
    set(5, 8, one && bit(29));
    set(5, 9, one && bit(10));
    set(5, 11, one && bit(14));
    pair(6, 1, 19, !selected || bit(15));
    pair(6, 2, 20, !selected || bit(16));
    pair(6, 4, 21, !selected || bit(17));
    pair(6, 5, 22, !selected || bit(18));
    pair(6, 7, 23, !selected || bit(19));
    pair(6, 8, 24, !selected || bit(20));
    set(6, 10, !selected || bit(22));
    set(7, 2, selected && bit(24));
    set(7, 3, selected && edit);
    set(7, 4, selected && bit(25));
    set(7, 9, selected);
    set(7, 10, AnyObject(all, [](Handle o) { return ObjectBytes(o)[kObjLinkLength] != 0; }));
    // Items 11 and 12 act on links already in the area, so an absent or empty list disables both.
    const bool hotLinks = area->hotLinkList && ObjectListCount(area->hotLinkList) > 0;
    set(7, 11, anyObject && hotLinks);
    set(7, 12, selected && hotLinks);
    set(25, 0, selected && !edit);
    set(25, 6, several);
    set(25, 8, several);
    set(25, 9, selected && bit(23));
    UpdateMarks(area, selected);
    NameAxisItems(area, SelectedChart(area));

    // Only bit 0, the whole menu, shows in the bar's titles. The bar is redrawn just when one of
    // these changed, not for changes of single items.
    bool wholeChanged = false;
    for (int16_t n = 1; n <= kChartMenuCount; n++)
        if ((was[n] ^ area->menuStates[n][kEnabled]) & 1) wholeChanged = true;
    if (wholeChanged && Live(area) && area->kind == kAreaInEditorWindow) TbxDrawMenuBar();
}

// The widest of the regular updates: it sets what depends on the area's options, then the
// selection's items and last the undo item.
void UpdateAreaOptionMenus(ChartArea* area) {
    SetMenuItemChecked(area, 18, 1, area->settings[kSetMenuBand]);
    SetMenuItemChecked(area, 18, 2, area->settings[kSetToolButtons]);
    SetMenuItemChecked(area, 18, 3, area->settings[kSetInfoBox]);
    // Two settings share one check, so it shows as soon as either the horizontal or the vertical
    // one is on; the rulers do the same.
    SetMenuItemChecked(area, 18, 4, area->settings[kSetHScrollBar] || area->settings[kSetVScrollBar]);
    SetMenuItemChecked(area, 18, 5, area->settings[kSetHRuler] || area->settings[kSetVRuler]);
    SetMenuItemTextFromList(area, 7, 6, area->settings[kSetFieldDisplay] ? 3 : 4);
    SetMenuItemEnabled(area, 2, 8, !area->inExternalWindow);
    SetMenuItemEnabled(area, 2, 14, !area->inExternalWindow);
    UpdateEditorMenus(area);
    UpdateUndoMenuItem(area);
}

// Rebuilds the state from the masks the menus were loaded with, then lets the selection and
// options narrow it.
void RefreshAllMenuItems(ChartArea* area) {
    ChartGlobals* chart = Chart();
    bool barChanged = false;
    for (int16_t n = 1; n <= kChartMenuCount; n++) {
        const Handle real = MenuAt(n);
        if (!real) continue;
        for (int16_t item = 1, items = TbxCountMItems(real); item <= items; item++) {
            int16_t key = 0;
            TbxGetItemCmd(real, item, &key);
            // For an item with a submenu, the Menu Manager keeps the submenu's id in the mark
            // field, so clearing it would cut the submenu off.
            if (key != kSubmenuKey && Live(area)) TbxSetItemMark(real, item, 0);
        }
        area->menuStates[n][kChecked] = 0;
        const int32_t loaded = chart->menuEnableMasks[n - 1];
        const bool wasOn = area->menuStates[n][kEnabled] & 1;
        // Going through SetMenuItemEnabled, not copying the mask, applies the application's
        // restrictions and updates the real menu too.
        for (int16_t item = 0; item <= 31; item++) SetMenuItemEnabled(area, n, item, loaded >> item & 1);
        if (n <= 7 && wasOn != bool(area->menuStates[n][kEnabled] & 1)) barChanged = true;
    }
    // Must follow the loop, which would otherwise overwrite the enabled items and marks set here.
    UpdateAreaOptionMenus(area);
    if (barChanged && Live(area) && area->kind == kAreaInEditorWindow) TbxDrawMenuBar();
    // Entry 0 of menuStates holds tools, not a menu: bit n allows tool n, and it counts only while
    // the menus are restricted.
    for (int16_t tool = 0; tool < kChartToolCount; tool++)
        EnableTool(area, tool, !area->menusRestricted || (area->menuStates[0][kAllowed] >> tool & 1));
    // 0x10000 is 1.0 as a Fixed number. At any other zoom tool 1 is switched off, and this has to
    // come after the loop, which may have enabled it.
    if (area->Get<Fixed>(kSetZoom) != 0x10000) EnableTool(area, 1, false);
}
