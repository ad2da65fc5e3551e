/*
 * Moves a chart object from one type to another and runs the chart type's own command, repainting
 * the chart where it was and where it is now. A submenu item, a dialog button or a pop-up choice
 * becomes a type number through small tables; ChangeChartTypeFromMenu turns down what does not fit
 * and ChangeChartObjectType stores the rest. Both changing paths take the object's bounds before
 * the record is touched, because the old outline is invalidated after the change. The screen for
 * the command depends on commandSource in the shared chart globals, which has to be set before.
 */
#include "engine/chart/editor/ChartTypeChanges.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr int16_t kChartTypeTitle = 18;
// 'STR#' 14510 8: the question before a two-dimensional chart changes type.
constexpr int16_t kTypeChangeQuestion = 8;

// The dialog's buttons in order, by dimension.
constexpr int16_t kFlatTypes[7] = {2, 6, 4, 1, 8, 7, 3};
// The order differs from submenu 14, which runs straight from 100 to 105: button 2 is type 102,
// submenu item 2 is type 101.
constexpr int16_t kDeepTypes[6] = {100, 102, 101, 103, 104, 105};
// The buttons' pictures, in the same order.
constexpr int16_t kFlatPictures[7] = {14906, 14918, 14915, 14900, 14930, 14919, 14914};
constexpr int16_t kDeepPictures[6] = {14920, 14923, 14922, 14924, 14926, 14928};
// The submenus' items in order.
constexpr int16_t kFlatMenuTypes[7] = {1, 2, 4, 6, 3, 7, 8};

bool IsThreeD(int16_t type) { return type >= 100; }

int16_t TypeOf(Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    return record ? int16_t(ChartBytes(record)[kChType]) : int16_t(0);
}

// The dimension is fixed when the dialog is made; choice holds the button number, 0 for none, and
// Type turns it back into a chart type.
class ChartTypeDialog : public ChartDialog {
public:
    explicit ChartTypeDialog(int16_t type) : threeD_(IsThreeD(type)), choice(ChartTypeButton(type)) {
        TbxGetIndString(title_, kChartPromptList, kChartTypeTitle);
    }
    const char* Form() const override { return "ct_ChartType"; }
    const uint8_t* Title() const override { return title_[0] ? title_ : nullptr; }
    void Fill(void* context) override {
        const ChartGlobals* chart = ChartState();
        const Handle menu = chart ? chart->menus[threeD_ ? 13 : 12] : 0;
        for (int16_t button = 1; button <= 7; ++button) {
            // Each button is named as the type submenu names its type.
            uint8_t text[256] = {0};
            const int16_t type = ButtonChartType(threeD_, button);
            // The submenus list the types in another order than the buttons, so the item is
            // searched by type: flat button 1 is type 2, whose name is item 2 of menu 13. Menu
            // numbers are one above their index in menus.
            for (int16_t item = 1; menu && type && item <= 7; ++item)
                if (SubmenuChartType(threeD_ ? 14 : 13, item) == type) TbxGetMenuItemText(menu, item, text);
            char label[8] = "vName0";
            label[5] = char('0' + button);
            HostSetDialogText(context, label, text);
            if (!threeD_ || button <= 6) {
                char picture[8] = "vPict0";
                picture[5] = char('0' + button);
                HostSetDialogPictureFromResource(context, picture, (threeD_ ? kDeepPictures : kFlatPictures)[button - 1]);
            }
        }
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        for (int16_t button = 1; button <= 7; ++button) HostSetDialogNumber(dialog, Name(button), button == choice);
        // The types of the other dimension are not offered: a chart keeps
        // the size of its record.
        if (threeD_) HostSetDialogVariableState(dialog, Name(7), false);
        HostRedrawDialog(dialog);
    }
    void Used(void*, const char* object) override { Take(object); }
    // A button set in the form overrides what Take recorded; with none set, the recorded choice
    // stays.
    void ReadBack(void* dialog) override {
        for (int16_t button = 1; button <= 7; ++button)
            if (HostGetDialogNumber(dialog, Name(button))) choice = button;
    }
    int16_t Type() const { return ButtonChartType(threeD_, choice); }

private:
    // Each button has its own static buffer, so names of different buttons can be in use together.
    // The button must be 0 to 7.
    static const char* Name(int16_t button) {
        static char names[8][6];
        std::memcpy(names[button], "type", 4);
        names[button][4] = char('0' + button);
        names[button][5] = 0;
        return names[button];
    }
    void Take(const char* object) {
        if (std::strlen(object) == 5 && std::strncmp(object, "type", 4) == 0 && object[4] >= '1' && object[4] <= '7')
            choice = int16_t(object[4] - '0');
    }
    uint8_t title_[256] = {0};
    bool threeD_;

public:
    int16_t choice;
};

// The old bounds of a chart join the window's update region.
void InvalidateView(ChartArea* area, const Rect& view) {
    GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort;
    Rect visible;
    if (!window || !TbxSectRect(&view, &area->viewRect, &visible)) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // TbxInvalRect works on the current port, so the window is made current for the call and the
    // caller's port put back.
    TbxSetPort(window);
    TbxInvalRect(&visible);
    TbxSetPort(saved);
}

} // namespace

// The button alone does not tell the dimension: types 2 and 100 both give 1. Type 5 gives 3, which
// ButtonChartType turns into 4.
int16_t ChartTypeButton(int16_t type) {
    if (type == 5) return 3; // a line chart with markers is a line chart here
    for (int16_t i = 0; i < 7; ++i)
        if (kFlatTypes[i] == type) return int16_t(i + 1);
    for (int16_t i = 0; i < 6; ++i)
        if (kDeepTypes[i] == type) return int16_t(i + 1);
    return 0;
}

int16_t ButtonChartType(bool threeD, int16_t button) {
    if (threeD) return button >= 1 && button <= 6 ? kDeepTypes[button - 1] : int16_t(0);
    return button >= 1 && button <= 7 ? kFlatTypes[button - 1] : int16_t(0);
}

int16_t SubmenuChartType(int16_t menu, int16_t item) {
    if (menu == 13 && item >= 1 && item <= 7) return kFlatMenuTypes[item - 1];
    if (menu == 14 && item >= 1 && item <= 6) return int16_t(99 + item);
    return 0;
}

bool RunChartTypeDialog(ChartArea*, Handle chartObject, int16_t* type) {
    ChartTypeDialog dialog(TypeOf(chartObject));
    if (RunChartDialog(dialog) != 0 || dialog.Type() == 0) return false;
    *type = dialog.Type();
    return true;
}

OSErr ChangeChartObjectType(ChartArea* area, int16_t type, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || TypeOf(chartObject) == type) return noErr;
    Rect before{};
    GetObjectBoundsWithHandles(area, chartObject, &before);
    // An area without series fills gets the default ones before the type is set; the palette goes
    // in when usePalette is on.
    if (!area->seriesFills) {
        const ChartGlobals* chart = ChartState();
        BuildDefaultSeriesFills(area, kAreaPatternCount, area->settings + kSetFillPatterns,
                                chart && chart->usePalette ? chart->palette : Handle(0));
    }
    const OSErr err = SetChartType(area, uint8_t(type), record);
    // On failure nothing has been marked and the undo record is still there, so the function
    // leaves before those steps.
    if (err != noErr) {
        ShowChartError(area, err);
        return err;
    }
    MarkChartChanged(area);
    DiscardChartUndo(area);
    SetObjectChangedFlag(chartObject, true);
    RefreshChartObject(area, chartObject);
    SyncChartObjectBounds(area, chartObject);
    RecomputeSelectionBounds(area);
    // The old and the new place are both invalidated, since the chart may cover another rectangle
    // after the change.
    InvalidateView(area, before);
    InvalidateObjectIfVisible(area, chartObject);
    UpdateEditorMenus(area);
    return noErr;
}

void ChangeChartTypeFromMenu(ChartArea* area, Handle chartObject, int16_t item) {
    const int16_t current = TypeOf(chartObject);
    int16_t type = 0;
    // Item 1003 on a two-dimensional chart is item 3 of menu 13, type 4. An item of 1000 or less
    // opens the dialog instead.
    if (item > 1000) type = SubmenuChartType(IsThreeD(current) ? 14 : 13, int16_t(item - 1000));
    else if (!RunChartTypeDialog(area, chartObject, &type)) return;
    // An item past the end of its submenu gives type 0 and stops here, as does a type of the other
    // dimension.
    if (type == 0 || type == current || IsThreeD(type) != IsThreeD(current)) return;
    if (!IsThreeD(current) && area->settings[kSetAskTypeChange] &&
        ShowStringAlert(area, kChartConfirmAlert, kTypeChangeQuestion) != 1)
        return;
    ChangeChartObjectType(area, type, chartObject);
}

void PopUpChartTypeMenu(ChartArea* area, Point point, Handle chartObject) {
    ChartGlobals* chart = ChartState();
    const int16_t index = IsThreeD(TypeOf(chartObject)) ? 14 : 13;
    const Handle menu = chart ? chart->menus[index - 1] : 0;
    if (!menu) return;
    const int16_t id = TbxDerefAs<MenuInfo>(menu)->menuID;
    // TbxPopUpMenuSelect needs the menu in the menu list. It is taken out afterwards when this
    // function put it in, so a menu already installed stays.
    const bool inserted = TbxGetMenuHandle(id) == 0;
    if (inserted) TbxInsertMenu(menu, kHierarchicalMenu);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // The point is local to the drawing window, so that port has to be current while it is made
    // global.
    if (GrafPtr view = area->drawingWindow) TbxSetPort(view);
    Point corner = point;
    TbxLocalToGlobal(&corner);
    if (port) TbxSetPort(port);
    const int32_t choice = TbxPopUpMenuSelect(menu, corner.v, corner.h, 1);
    if (inserted) TbxDeleteMenu(id);
    // The low word of the choice is the item; a choice of 0 means that nothing was picked.
    const int16_t item = int16_t(choice & 0xFFFF);
    if (!choice || item < 1) return;
    chart->commandSource = kCommandFromMenu;
    ChangeChartTypeFromMenu(area, chartObject, int16_t(1000 + item));
}

namespace {

int32_t OverlapArea(const Rect& a, const Rect& b) {
    Rect common{};
    if (!TbxSectRect(&a, &b, &common)) return 0;
    return int32_t(common.right - common.left) * int32_t(common.bottom - common.top);
}

// A rectangle of the area's drawing window in global coordinates.
Rect ToGlobal(ChartArea* area, Rect r) {
    if (!area->drawingWindow) return r;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    TbxSetPort(area->drawingWindow);
    Point corners[2] = {{r.top, r.left}, {r.bottom, r.right}};
    for (Point& corner : corners) TbxLocalToGlobal(&corner);
    if (port) TbxSetPort(port);
    return Rect{corners[0].v, corners[0].h, corners[1].v, corners[1].h};
}

} // namespace

GDHandle ChartScreenForCommand(ChartArea* area) {
    const ChartGlobals* chart = ChartState();
    if (!area || !chart || !chart->colorMode) return 0;
    Rect where{};
    switch (chart->commandSource) {
    // The mouse becomes a rectangle of one pixel, so it overlaps a screen by 1 or 0.
    case kCommandFromMenu: {
        if (area->kind == kAreaInEditorWindow) return 0;
        Point mouse{};
        TbxGetMouse(&mouse);  // already global
        where = Rect{mouse.v, mouse.h, int16_t(mouse.v + 1), int16_t(mouse.h + 1)};
        break;
    }
    case kCommandFromDoubleClick: {
        const Handle selected = GetSingleSelectedObject(area, true);
        if (!selected) return 0;
        GetObjectViewRect(area, selected, &where);
        where = ToGlobal(area, where);
        break;
    }
    case kCommandFromKey:
    case kCommandFromRoutine: where = ToGlobal(area, area->viewRect); break;
    default: return 0;
    }
    GDHandle best = 0;
    int32_t bestOverlap = 0;
    for (GDHandle device = TbxGetDeviceList(); device; device = TbxGetNextDevice(device)) {
        if (!TbxTestDeviceAttribute(device, screenDevice) || !TbxTestDeviceAttribute(device, screenActive)) continue;
        const int32_t overlap = OverlapArea(where, TbxDerefAs<GDevice>(device)->gdRect);
        // The larger overlap wins and the first screen keeps a tie: with 1500 pixels on one screen
        // and 3500 on the next, the second is taken. No overlap leaves 0.
        if (overlap > bestOverlap) {
            best = device;
            bestOverlap = overlap;
        }
    }
    return best;
}

void RunChartTypeCommand(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record) return;
    Rect before{};
    GetObjectBoundsWithHandles(area, chartObject, &before);
    int32_t changed = 0;
    const GDHandle screen = ChartScreenForCommand(area);
    // The chart type gets the screen as a plain integer and reports through changed; an error or a
    // zero there ends the command with nothing marked.
    if (SendChartTypeMessage(area, kChartOptionsDialog, intptr_t(uint32_t(screen)), &changed, record) != noErr || !changed)
        return;
    MarkChartChanged(area);
    DiscardChartUndo(area);
    SetObjectChangedFlag(chartObject, true);
    SyncChartObjectBounds(area, chartObject);
    RecomputeSelectionBounds(area);
    InvalidateView(area, before);
    InvalidateObjectIfVisible(area, chartObject);
}
