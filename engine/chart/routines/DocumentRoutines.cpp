// Routines on documents, fields of records, pictures and the editor's menus.
#include "engine/chart/routines/RoutineArguments.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartDocumentFiles.h"
#include "engine/chart/document/ChartFileMenu.h"
#include "engine/chart/document/ChartPrinting.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/EditorDialogs.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/routines/ChartReferences.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr OSErr kErrNoPicture = 8;
constexpr OSErr kErrNotPictureField = 54;
constexpr OSErr kErrCancelled = 20;
constexpr OSErr kErrPathTooLong = 53;
constexpr OSErr kErrNoPrintRecord = 59;

// The whole area is drawn again at its window's next update.
void RedrawArea(ChartArea* area) {
    GrafPtr window = area->drawingWindow ? area->drawingWindow
                     : area->editorWindow ? area->editorWindow
                                          : area->formPort;
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxInvalRect(&area->layoutRect);
    TbxSetPort(saved);
}

// A rectangle in units as the application sees it: points from the area's
// origin, the vertical axis pointing up, from the argument n on.
void WriteRectangle(ChartArea* area, void** arguments, int n, const UnitsRect& r) {
    const double h = GetAreaOriginH(area), v = GetAreaOriginV(area);
    Out<double>(arguments, n, (r.left - h) / 1024.0);
    Out<double>(arguments, n + 1, (v - r.top) / 1024.0);
    Out<double>(arguments, n + 2, (r.right - h) / 1024.0);
    Out<double>(arguments, n + 3, (v - r.bottom) / 1024.0);
}

// A picture or BLOB field of a table: 6, 7 or 54 when it is not one.
OSErr CheckDocumentField(int16_t table, int16_t field) {
    if (table < 1 || table > HostCountTables()) return kErrBadTable;
    const int16_t type = field >= 1 ? HostGetFieldTypeCode(table, field) : int16_t(-1);
    if (type < 0) return kErrBadField;
    if (type != kFieldPicture && type != kFieldBlob) return kErrNotPictureField;
    return noErr;
}

// The area's content replaced by the data: a picture carrying the private
// block (as fields and routine 9 hold it), else a chart document; then it
// is shown anew. A document that cannot be read leaves the area empty.
OSErr LoadDocumentData(ChartArea* area, Handle data) {
    const OSErr err = FindPrivateBlock(area, data) >= 0 ? LoadFromFieldValue(area, data)
                                                        : LoadChartDocumentIntoArea(area, false, data, 0, nullptr);
    if (area->kind != kAreaOffscreen) ApplyAreaViewOptions(area);
    MarkChartChanged(area);
    UpdateAreaOptionMenus(area);
    RedrawArea(area);
    return err;
}

OSErr DocumentFromField(ChartArea* area, intptr_t*, void** arguments) {
    const int16_t table = Arg<int16_t>(arguments, 1), field = Arg<int16_t>(arguments, 2);
    if (const OSErr err = CheckDocumentField(table, field); err != noErr) return err;
    HostFieldValue value{};
    if (const int16_t err = HostGetFieldValue(table, field, &value); err != 0) return err;
    if (!value.handle) return noErr;
    const OSErr err = TbxGetHandleSize(value.handle) > 0 ? LoadDocumentData(area, value.handle) : OSErr(noErr);
    TbxDisposeHandle(value.handle);
    return err;
}

OSErr DocumentFromHandle(ChartArea* area, intptr_t*, void** arguments) {
    const Handle data = Handle(uint32_t(Arg<int32_t>(arguments, 1)));
    if (!data || !TbxIsValidHandle(data)) return kErrNoPicture;
    return LoadDocumentData(area, data);
}

// Mode 1 the picture alone, 2 the private block in an empty picture, any
// other both; reference -2 also carries the area's settings and hot links.
OSErr DocumentToField(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t reference = Arg<int32_t>(arguments, 1);
    const int16_t table = Arg<int16_t>(arguments, 2), field = Arg<int16_t>(arguments, 3);
    const int16_t mode = Arg<int16_t>(arguments, 4);
    if (const OSErr err = CheckDocumentField(table, field); err != noErr) return err;
    Handle list = area->objectList;
    bool made = false;
    if (reference != -2)
        if (const OSErr err = ResolveObjectListReference(area, false, reference, &list, &made); err != noErr) return err;
    const bool whole = list == area->objectList;
    Handle value = 0;
    OSErr err = mode == 2 ? EmptyPicture(area, &value) : PictureOfObjects(area, list, &value);
    if (err == noErr && mode != 1) err = BuildPrivateScrap(area, reference == -2, list, value);
    const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
    if (err == noErr) err = AppendSixByteRecord(area, zeros, value);
    if (made) DisposeChartHandle(list);
    if (err == noErr) {
        // The engine draws the stored picture in the component's own port.
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        if (const ChartGlobals* chart = ChartState(); chart && chart->offscreenPort) TbxSetPort(chart->offscreenPort);
        err = HostSetFieldValue(table, field, value);
        TbxSetPort(saved);
    }
    DisposeChartHandle(value);
    if (err == noErr && whole) UpdateAllHotLinks(area, table, field);
    return err;
}

void AreaRectangleFailed(void** arguments) {
    for (int n = 2; n <= 5; n++) Out<double>(arguments, n, kRealNotGiven);
}

OSErr AreaRectangle(ChartArea* area, intptr_t*, void** arguments) {
    UnitsRect r;
    if (Arg<int16_t>(arguments, 1) != 0) ViewRectToUnitsRect(area, &area->viewRect, &r);
    else r = area->Get<UnitsRect>(kSetPageRect);
    WriteRectangle(area, arguments, 2, r);
    return noErr;
}

// The print record of the source copied for the target, whose own is freed.
OSErr CopyAreaSettings(ChartArea* source, ChartArea* target) {
    const Handle from = Handle(uint32_t(source->Get<int32_t>(kSetPrintRecord)));
    Handle record = 0;
    if (from && TbxIsValidHandle(from)) {
        record = NewChartHandle(TbxGetHandleSize(from));
        if (!record) return memFullErr;
        std::memcpy(TbxDeref(record), TbxDeref(from), size_t(TbxGetHandleSize(from)));
    }
    Rect form = target->layoutRect;
    if (target->settings[kSetMenuBand])
        if (const ChartGlobals* chart = ChartState()) form.top = int16_t(form.top - chart->areaMenuStyle.barHeight);
    TbxInsetRect(&form, -1, -1);
    target->formRect = form;
    const int32_t lastId = target->Get<int32_t>(kSetLastObjectId);
    DisposeChartHandle(Handle(uint32_t(target->Get<int32_t>(kSetPrintRecord))));
    std::memcpy(target->settings, source->settings, kAreaSettingsSize);
    target->Put<int32_t>(kSetLastObjectId, lastId);
    target->Put<int32_t>(kSetPrintRecord, int32_t(uint32_t(record)));
    return noErr;
}

OSErr CopyAreaObjects(ChartArea* source, ChartArea* target) {
    Handle copy = 0;
    OSErr err = CopyObjectList(target, source->objectList, &copy);
    if (err != noErr || !copy) return err;
    for (int16_t i = 0, n = ObjectListCount(copy); i < n; ++i) SetObjectSelected(ObjectListAt(copy, i), false);
    err = AddObjectListToArea(target, copy);
    if (err != noErr) {
        DisposeObjectList(target, &copy);
        return err;
    }
    DisposeChartHandle(copy);
    return noErr;
}

// Mode 1 the settings, 2 copies of the objects, 3 both.
OSErr CopyBetweenAreas(ChartArea*, intptr_t*, void** arguments) {
    const ChartGlobals* chart = ChartState();
    auto named = [chart](int32_t reference) {
        return reference == -1 && chart ? chart->defaultArea : Handle(uint32_t(reference));
    };
    const Handle from = named(Arg<int32_t>(arguments, 0)), to = named(Arg<int32_t>(arguments, 1));
    const int16_t mode = Arg<int16_t>(arguments, 2);
    if (!IsChartArea(from) || !IsChartArea(to) || mode < 1 || mode > 3) return kErrBadArea;
    ChartArea* source = AreaRecord(from);
    ChartArea* target = AreaRecord(to);
    DiscardChartUndo(source);
    DiscardChartUndo(target);
    OSErr err = noErr;
    if ((mode & 1) && source != target) err = CopyAreaSettings(source, target);
    if (err == noErr && (mode & 2)) err = CopyAreaObjects(source, target);
    if (target->kind != kAreaOffscreen) ApplyAreaViewOptions(target);
    RelayoutAreaView(target);
    MarkChartChanged(target);
    UpdateAreaOptionMenus(target);
    RedrawArea(target);
    return err;
}

// --- Editor menus ---

constexpr OSErr kErrBadCommand = 3;
constexpr OSErr kErrCommandDisabled = 4;
constexpr int16_t kMenuTexts = 14506;
// The entries of a menu state: enabled items, allowed items, checks.
enum { kEnabledItems = 0, kAllowedItems = 1, kCheckedItems = 2 };

bool Bit(int32_t bits, int n) { return (uint32_t(bits) >> n & 1) != 0; }

// The File menu's items by the codes of group 1, and the Chart menu's (and
// one of Edit) by those of group 4; other codes keep their item number.
bool TableItem(int32_t code, int16_t* menu, int16_t* item) {
    struct Entry {
        int16_t code, menu, item;
    };
    static const Entry kTable[] = {
        {1001, 2, 1},  {1002, 2, 2},  {1003, 2, 4}, {1004, 2, 5},  {1006, 2, 8},  {1008, 2, 10},
        {1009, 2, 11}, {1010, 2, 12}, {1012, 2, 14}, {1013, 2, 3}, {1014, 2, 7},  {1015, 2, 6},
        {4001, 5, 1},  {4002, 5, 1},  {4003, 5, 2}, {4004, 5, 3},  {4005, 5, 4},  {4006, 5, 5},
        {4007, 5, 5},  {4008, 5, 6},  {4012, 5, 6}, {4009, 5, 7},  {4010, 5, 9},  {4014, 5, 11},
        {4016, 3, 12}, {4017, 5, 8},
    };
    for (const Entry& e : kTable)
        if (e.code == code) {
            *menu = e.menu;
            *item = e.item;
            return true;
        }
    return false;
}

// A command code (1 to 50999: group code / 1000, item code mod 1000) as a
// menu of the editor and an item, 0 for the whole menu; false when it names
// no item there is, or one the menu as loaded keeps disabled.
bool DecodeCommand(int32_t code, int16_t* menu, int16_t* item) {
    if (code < 1 || code > 50999) return false;
    const int32_t group = code / 1000;
    *item = int16_t(code % 1000);
    if (group == 0 || group == 50) *menu = 1;
    else if (group == 1 || group == 4) {
        if (!TableItem(code, menu, item)) *menu = group == 1 ? int16_t(2) : int16_t(5);
    } else if (group <= 24) *menu = int16_t(group + 1);
    else return false;
    if (*menu == 13 && *item > 3) --*item;
    if (*item == 0) return true;
    const ChartGlobals* chart = ChartState();
    const Handle real = chart ? chart->menus[*menu - 1] : 0;
    if (!real || *item > TbxCountMItems(real)) return false;
    return *item > 31 || Bit(chart->menuEnableMasks[*menu - 1], *item);
}

// The in-area menu bar is drawn again at the form's next update.
void RedrawMenuBand(ChartArea* area) {
    const ChartGlobals* chart = ChartState();
    if (!area->formPort || !chart || area->kind != kAreaFullEditing) return;
    Rect band = area->layoutRect;
    band.bottom = int16_t(band.top + chart->areaMenuStyle.barHeight);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(area->formPort);
    TbxInvalRect(&band);
    TbxSetPort(saved);
}

// The marker box that opens the editor shows while item 14 of the File
// menu is allowed (never in a window of its own nor offscreen).
void UpdateMenuMarker(ChartArea* area) {
    const bool allowed = !area->menusRestricted || Bit(area->menuStates[2][kAllowedItems], 14);
    const uint8_t shown = !area->inExternalWindow && area->kind != kAreaOffscreen && allowed ? 1 : 0;
    if (shown == area->menuMarkerShown) return;
    area->menuMarkerShown = shown;
    RedrawMenuBand(area);
}

// Codes 1 to 7 choose a tool; others run a menu item as if chosen in the
// area, its menu and item enabled (not checked for an area a routine made).
OSErr RunMenuCommand(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t code = Arg<int32_t>(arguments, 1);
    if (code >= 1 && code <= 7) {
        area->settings[kSetToolSticky] = code > 2 ? 1 : 0;
        SelectTool(area, int16_t(code - 1));
        return noErr;
    }
    int16_t menu = 0, item = 0;
    if (!DecodeCommand(code, &menu, &item)) return kErrBadCommand;
    const int32_t enabled = area->menuStates[menu][kEnabledItems];
    if (!area->madeByRoutine && (!Bit(enabled, 0) || (item >= 1 && item <= 31 && !Bit(enabled, item))))
        return kErrCommandDisabled;
    ChartGlobals* chart = ChartState();
    const int16_t source = chart->commandSource;
    const uint8_t active = area->active;
    chart->commandSource = kCommandFromRoutine;
    area->active = 1;
    const OSErr err = GetMenuHandler(area, menu, item);
    area->active = active;
    if ((chart = ChartState())) chart->commandSource = source;
    return err;
}

// The item's text as the menu shows it in this area.
void MenuItemText(ChartArea* area, int16_t menu, int16_t item, uint8_t* text) {
    text[0] = 0;
    const ChartGlobals* chart = ChartState();
    if (item == 0 || menu == 19 || menu == 21) return;
    if ((menu == 20 || menu == 22) && chart->paletteColorCount > 8) return;
    if (menu == 7 && item == 6) TbxGetIndString(text, kMenuTexts, area->settings[kSetFieldDisplay] ? 3 : 4);
    else if (const Handle real = chart->menus[menu - 1]) TbxGetMenuItemText(real, item, text);
}

void MenuItemStateFailed(void** arguments) {
    Out<int16_t>(arguments, 2, kNotGiven);
    Out<int16_t>(arguments, 3, kNotGiven);
}

OSErr MenuItemState(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t code = Arg<int32_t>(arguments, 1);
    uint8_t* text = static_cast<uint8_t*>(arguments[4]);
    text[0] = 0;
    if (code >= 1 && code <= 7) {
        const int16_t tool = int16_t(code - 1);
        Out<int16_t>(arguments, 2, area->Get<int8_t>(kSetCurrentTool) == tool);
        Out<int16_t>(arguments, 3, area->toolEnabled[tool] != 0);
        return noErr;
    }
    int16_t menu = 0, item = 0;
    if (!DecodeCommand(code, &menu, &item)) {
        MenuItemStateFailed(arguments);
        return kErrBadCommand;
    }
    const int32_t* state = area->menuStates[menu];
    const int bit = item <= 31 ? item : 0;
    bool checked = false, enabled = Bit(state[kEnabledItems], bit);
    if (item != 0) {
        const ChartGlobals* chart = ChartState();
        checked = chart->menuMultiCheck[menu - 1] ? item <= 31 && Bit(state[kCheckedItems], item)
                                                  : state[kCheckedItems] == item;
        if (area->menusRestricted) enabled = enabled && Bit(state[kAllowedItems], bit);
    }
    Out<int16_t>(arguments, 2, checked);
    Out<int16_t>(arguments, 3, enabled);
    MenuItemText(area, menu, item, text);
    return noErr;
}

OSErr RestrictMenus(ChartArea* area, intptr_t*, void** arguments) {
    const int16_t flag = Arg<int16_t>(arguments, 1);
    if (flag < 0) {
        Out<int16_t>(arguments, 1, area->menusRestricted ? 1 : 0);
        return noErr;
    }
    area->menusRestricted = flag != 0 ? 1 : 0;
    UpdateMenuMarker(area);
    RedrawMenuBand(area);
    if (area->active) RefreshAllMenuItems(area);
    return noErr;
}

// Only a negative flag asks for the restriction back.
void RestrictMenusFailed(void** arguments) {
    if (Arg<int16_t>(arguments, 1) < 0) Out<int16_t>(arguments, 1, kNotGiven);
}

// A negative value asks for the allowed state back.
void AllowMenuItemFailed(void** arguments) {
    if (Arg<int16_t>(arguments, 2) < 0) Out<int16_t>(arguments, 2, kNotGiven);
}

// The value says what the item shall be: 0 allowed, any other value not;
// a negative one reads it back in the same terms, so that what was read,
// given again, leaves the item as it was.
OSErr AllowMenuItem(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t code = Arg<int32_t>(arguments, 1);
    const int16_t value = Arg<int16_t>(arguments, 2);
    int16_t menu = 0, item = 0;
    const bool tool = code >= 2 && code <= 7;
    if (tool) item = int16_t(code - 1);
    else if (!DecodeCommand(code, &menu, &item) || item > 31 || (menu >= 19 && menu <= 22 && item != 0))
        return kErrBadCommand;
    int32_t& allowed = area->menuStates[menu][kAllowedItems];
    if (value < 0) {
        Out<int16_t>(arguments, 2, Bit(allowed, item) ? 0 : 1);
        return noErr;
    }
    const bool on = value == 0;
    allowed = on ? int32_t(uint32_t(allowed) | 1u << item) : int32_t(uint32_t(allowed) & ~(1u << item));
    if (!area->menusRestricted) return noErr;
    if (menu == 2 && item == 14) UpdateMenuMarker(area);
    if (!area->active) return noErr;
    if (tool) {
        EnableTool(area, item, on);
    } else if (!on) {
        SetMenuItemEnabled(area, menu, item, false);
    } else {
        // Allowed again: as loaded, then as the selection has it.
        const ChartGlobals* chart = ChartState();
        SetMenuItemEnabled(area, menu, item, Bit(chart->menuEnableMasks[menu - 1], item));
        UpdateEditorMenus(area);
    }
    return noErr;
}

// --- Files and printing ---

// A path given opens that file, by the type its information gives: a
// chart document replaces the area's, a picture is imported (into a new
// document unless added). No path asks for a chart document; what the user
// chose there runs nothing of its own until accepted, as from the File menu.
OSErr OpenFileInArea(ChartArea* area, intptr_t*, void** arguments) {
    const uint8_t* path = static_cast<const uint8_t*>(arguments[1]);
    const bool add = Arg<int16_t>(arguments, 2) != 0;
    FourCharCode type = 0;
    int16_t volume = 0;
    uint8_t name[256];
    const bool chosen = path[0] == 0;
    if (chosen) {
        if (!OpenChartDocumentDialog(area, &type, &volume, name)) return kErrCancelled;
    } else {
        std::memcpy(name, path, size_t(path[0]) + 1);
        FSSpec location{};
        FInfo info{};
        OSErr err = ChartFileLocation(0, name, &location);
        if (err == noErr) err = TbxFSpGetFInfo(&location, &info);
        if (err != noErr) return err;
        type = info.fdType;
    }
    const OSErr err = OpenChartDocument(area, add, type, volume, name);
    if (!chosen) area->untrustedContent = 0;
    RedrawArea(area);
    return err;
}

// The folder the save dialog answered joined to the name chosen there, with
// this system's separator; 53 when either is too long to name a file.
OSErr ChosenPath(int16_t volume, const uint8_t* name, uint8_t* path) {
    int16_t length = 0;
    Handle folder = 0;
    const uint8_t none[1] = {0};
    int16_t plainVolume = 0;
    int32_t directory = 0;
    OSErr err = TbxResolveFolderVolumeRef(volume, &plainVolume, &directory);
    if (err == noErr) err = TbxGetFullPath(plainVolume, directory, none, &length, &folder);
    if (err != noErr) return err;
    const bool fits = length < 255 && length + 1 + name[0] <= 255;
    if (fits) {
        std::memcpy(path + 1, TbxDeref(folder), size_t(length));
        const bool separated = length > 0 && path[length] == '/';
        path[0] = uint8_t(length);
        if (!separated) path[++path[0]] = '/';
        std::memcpy(path + path[0] + 1, name + 1, name[0]);
        path[0] = uint8_t(path[0] + name[0]);
    }
    TbxDisposeHandle(folder);
    return fits ? OSErr(noErr) : kErrPathTooLong;
}

// Saves the area as a document, or as a picture of its objects (the
// selection's when the flag is set) for another type of four characters.
OSErr SaveAreaToFile(ChartArea* area, intptr_t*, void** arguments) {
    const uint8_t* path = static_cast<const uint8_t*>(arguments[1]);
    const uint8_t* typeText = static_cast<const uint8_t*>(arguments[2]);
    bool selectionOnly = Arg<int16_t>(arguments, 3) != 0;
    FourCharCode type = kChartDocumentType;
    if (typeText[0] == 4)
        type = FourCharCode(typeText[1]) << 24 | FourCharCode(typeText[2]) << 16 | FourCharCode(typeText[3]) << 8 |
               FourCharCode(typeText[4]);
    uint8_t name[256];
    if (path[0] == 0) {
        FourCharCode ignored = 0;
        int16_t volume = 0;
        uint8_t chosen[256];
        if (AskChartSaveFile(area, &ignored, &volume, chosen) != noErr) return kErrCancelled;
        if (const OSErr err = ChosenPath(volume, chosen, name); err != noErr) return err;
        selectionOnly = false;
    } else {
        std::memcpy(name, path, size_t(path[0]) + 1);
    }
    DiscardChartUndo(area);
    return SaveChartDocument(area, false, selectionOnly, type, 0, name);
}

// Prints the document, the progress window shown when the flag is set,
// after the page setup dialog when asked.
OSErr PrintArea(ChartArea* area, intptr_t*, void** arguments) {
    const Handle record = Handle(uint32_t(area->Get<int32_t>(kSetPrintRecord)));
    if (!record) return kErrNoPrintRecord;
    if (Arg<int16_t>(arguments, 2) != 0 && !ChartPageSetup(area, record)) return kErrCancelled;
    return PrintChartDocument(area, Arg<int16_t>(arguments, 1) != 0, 0, area->objectList);
}

// The same once for every record of a table's selection; table 0 asks for
// it with the merge dialog.
OSErr PrintAreaMerged(ChartArea* area, intptr_t*, void** arguments) {
    int16_t table = Arg<int16_t>(arguments, 1);
    const Handle record = Handle(uint32_t(area->Get<int32_t>(kSetPrintRecord)));
    if (!record) return kErrNoPrintRecord;
    if (table < 0 || table > HostCountTables()) return kErrBadTable;
    if (table == 0 && !RunMergeSelectionDialog(area, &table)) return kErrCancelled;
    if (table < 1) return kErrBadTable;
    if (Arg<int16_t>(arguments, 3) != 0 && !ChartPageSetup(area, record)) return kErrCancelled;
    return PrintChartDocument(area, Arg<int16_t>(arguments, 2) != 0, table, area->objectList);
}

} // namespace

ChartCommandEntry LookupDocumentRoutine(int32_t routine) {
    switch (routine) {
    case 2: return Area(OpenFileInArea);
    case 3: return Area(SaveAreaToFile);
    case 5: return Area(DocumentFromField);
    case 6: return Direct(CopyBetweenAreas);
    case 7: return Area(DocumentFromHandle);
    case 8: return Area(DocumentToField);
    case 12: return Area(AreaRectangle, AreaRectangleFailed);
    case 19: return Area(RunMenuCommand);
    case 20: return Area(MenuItemState, MenuItemStateFailed);
    case 21: return Area(RestrictMenus, RestrictMenusFailed);
    case 22: return Area(AllowMenuItem, AllowMenuItemFailed);
    case 56: return Area(PrintArea);
    case 57: return Area(PrintAreaMerged);
    default: return kNone;
    }
}
