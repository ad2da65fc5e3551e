// The report editor: a modal item dialog in which the user designs a
// report document for one table. The window works on a copy of the
// caller's record (its columns, rows and formulas copied too, so a run that
// ends without keeping its edits leaves the caller's record whole) and
// stores it back when the window closes.
#include "engine/tools/reports/ReportEditor.h"

#include "engine/services/MenuBars.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/forms/text/FieldLists.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// The window title is string 2 of list 659; RunReportEditor reads it just before it opens the
// window.
constexpr int16_t kWindowTitles = 659, kEditorTitleItem = 2;
// The texts the area's menu state names (item 16 hide or show, item 8).
constexpr int16_t kEditorTexts = 852;
constexpr int16_t kEditorWindowKind = 4;
// The icons run from 654 to 658 in the order sum, average, maximum, minimum, count, so the maximum
// comes before the minimum, unlike the command numbers 11 to 15. ItemsCreated pairs the two.
constexpr int16_t kFirstFunctionIcon = 654;
constexpr int16_t kMenuCheckMark = 18;

// What outlives or spans a run. The current state points at a local of RunReportEditor, so it
// holds good just until that function puts the outer value back; the remembered rectangle is in
// screen coordinates and is written by GoAway.
struct ReportEditorGlobals {
    ReportEditorState* current = nullptr;
    // Where the last editor window stood (empty before the first run).
    Rect remembered{};
};
ReportEditorGlobals gReportEditor;

// A function button: the function's icon in a frame, shown pressed while
// the function is on; a click turns it over and tells the owner.
class FunctionButtonItem : public DialogItem {
public:
    FunctionButtonItem() { typeCode = MakeFourCharCode("RFun"); }
    void DrawContent() override {
        TbxEraseRect(&bounds);
        TbxFrameRect(&bounds);
        // The icon is 32 by 32 but starts 8 above and left of the centre, so its upper left 16 by
        // 16 quarter sits in the middle of the button and the clip cuts off the rest. A button
        // from 25 to 43 has its centre at 34, so the icon starts at 26 and the quarter ends at 42.
        Rect icon{int16_t((bounds.top + bounds.bottom) / 2 - 8), int16_t((bounds.left + bounds.right) / 2 - 8), 0, 0};
        icon.bottom = int16_t(icon.top + 32);
        icon.right = int16_t(icon.left + 32);
        if (Handle h = TbxGetIcon(iconId)) {
            Rect clip = bounds;
            TbxInsetRect(&clip, 1, 1);
            Handle saved = TbxNewRgn();
            if (saved) TbxGetClip(saved);
            TbxClipRect(&clip);
            TbxPlotIcon(&icon, h);
            if (saved) {
                TbxSetClip(saved);
                TbxDisposeRgn(saved);
            }
            TbxReleaseResource(h);
        }
        // Pressed and disabled looks are laid over the icon inside the frame, so the one-pixel
        // border stays as drawn.
        Rect inner = bounds;
        TbxInsetRect(&inner, 1, 1);
        if (value) TbxInvertRect(&inner);
        // Dimming clears the pattern's bits out of what is already drawn, so it has to come after
        // the icon and the inversion. The pen is put back to normal because the port is shared
        // with the other items.
        if (!enabled) {
            static const Pattern kGrey = {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
            TbxPenPat(&kGrey);
            TbxPenMode(kPatBic);
            TbxPaintRect(&inner);
            TbxPenNormal();
        }
    }
    // The value is turned over before the owner hears of it, so the owner receives the new state.
    // The window then runs UpdateControls, which sets the button to what the area really has, even
    // if the area did not take the change.
    bool Hit(Point, uint16_t) override {
        value = value ? 0 : 1;
        Invalidate();
        if (owner) owner->HandleCommand(command, value, reinterpret_cast<intptr_t>(this));
        return true;
    }
    // Unlike a click this sends no command, so UpdateControls can set the buttons without starting
    // another round of commands. An equal value returns early and saves a redraw.
    void SetValue(int32_t v) override {
        if (v == value) return;
        value = v;
        Invalidate();
    }
    int32_t GetValue() override { return value; }
    void SetCommand(int32_t c) override { command = c; }
    int32_t GetCommand() override { return command; }

    int16_t iconId = 0;
    int32_t value = 0;
    int32_t command = 0;
};

Handle Menu(int16_t id) { return TbxGetMenuHandle(id); }

// A menu that is not installed is passed over. The editor runs with one of two menu bars, and
// PrepareMenus addresses its menus without asking which bar is up.
void EnableMenuItem(int16_t menu, int16_t item, bool on) {
    if (Handle m = Menu(menu)) on ? TbxEnableItem(m, item) : TbxDisableItem(m, item);
}

void CheckMenuItem(int16_t menu, int16_t item, bool on) {
    if (Handle m = Menu(menu)) TbxSetItemMark(m, item, on ? kMenuCheckMark : 0);
}

// A record taken into the editor: a destination that produces nothing is
// shown as the disk file.
void NormaliseDestination(ReportDocument* record) {
    if (record->destination == kReportToNothing) record->destination = kReportToDiskFile;
}

// The widest of the line labels in the default font in bold, + 10.
int16_t LabelBandWidth() {
    // The widths are measured in the current port with its font and size, so the caller must set
    // all three first, as RunReportEditor does. Bold is switched on for the measuring and plain
    // text is restored before returning.
    TbxTextFace(1);
    int16_t widest = 0;
    for (int16_t item = 1; item <= 4; ++item) {
        uint8_t text[256];
        GetIndexedString(text, kReportLineLabels, item);
        // The third label is measured with two digits behind it, leaving room for a number up to
        // two digits wide. Each step raises the length byte and writes at the new last position;
        // from a length of 253 this ends at 255, the most a length byte can hold.
        if (item == 3 && text[0] <= 253) {
            text[++text[0]] = '8';
            text[++text[0]] = '8';
        }
        widest = std::max(widest, TbxStringWidth(text));
    }
    TbxTextFace(0);
    return int16_t(widest + 10);
}

} // namespace

ReportEditorState* CurrentReportEditor() { return gReportEditor.current; }

// --- The window ---

void ReportEditorWindow::GetWindowSize(Rect* rect, int16_t* width, int16_t* height) {
    *rect = gReportEditor.remembered;
    *width = 600;
    *height = 350;
}

// Chooses the class of a user item by its position: the number is one more than the items made so
// far, so the order of the item list must match the kEditor constants. Numbers without a class
// here go to the base class. On failure the item is deleted and the number stays 0.
DialogItem* ReportEditorWindow::NewUserItem(const Rect* bounds, bool enabled, const ItemStyle* style,
                                            int32_t* number) {
    const int32_t n = CountItems() + 1;
    DialogItem* item = nullptr;
    // The range from 1 to 5 takes in all five function buttons, and the one from 15 to 17 all
    // three splitters, so those constants have to stay consecutive.
    if (n >= kEditorCountButton && n <= kEditorAverageButton) item = new FunctionButtonItem();
    else if (n == kEditorFieldList) item = new ReportEditorListItem(state_->table);
    else if (n == kEditorArea) item = new ReportAreaPane();
    else if (n == kEditorSortList) item = new SortListPane(state_);
    else if (n >= kEditorHorizontalSplitter && n <= kEditorMiddleSplitter) item = new SeparatorItem();
    else return ItemDialog::NewUserItem(bounds, enabled, style, number);
    static const uint8_t kEmpty[1] = {0};
    if (number) *number = 0;
    const int32_t index = item->Init(this, bounds, enabled, kEmpty, style, -1);
    if (index < 0) {
        delete item;
        return nullptr;
    }
    // Init returns an index counted from zero, while callers and GetItem use item numbers counted
    // from one.
    if (number) *number = index + 1;
    return item;
}

// Connects the finished items with the working record and with one another. Each item is looked up
// and tested, so one that could not be made is left out and the others still work.
void ReportEditorWindow::ItemsCreated(const Rect*) {
    if (auto* fields = static_cast<ReportEditorListItem*>(GetItem(kEditorFieldList))) {
        // A field chosen in the list reaches HandleCommand as kAreaAddField, which passes it on to
        // the report area.
        fields->commandTarget = kAreaAddField;
        // Text fields can be columns too.
        fields->FillWithTableFields(1, kWithTexts);
    }
    if (SortListPane* pane = SortPane()) pane->FillFromRecord(&state_->record);
    // The area edits the working record and tells the sort list when the
    // sort levels change.
    if (ReportAreaPane* area = Area()) {
        area->LoadIntoArea(&state_->record);
        // The callback gets the run's state as plain data and finds the dialog and the sort pane
        // again at each call, so it holds no pointer to a pane that may be missing.
        area->sortListData = state_;
        area->sortListChanged = [](void* data) {
            auto* state = static_cast<ReportEditorState*>(data);
            if (SortListPane* pane = state->dialog ? state->dialog->SortPane() : nullptr) pane->FillFromRecord(&state->record);
        };
    }
    for (int32_t n = kEditorHorizontalSplitter; n <= kEditorMiddleSplitter; ++n)
        if (auto* splitter = static_cast<SeparatorItem*>(GetItem(n))) splitter->horizontal = n == kEditorHorizontalSplitter;
    // The function buttons: item, command, icon.
    const struct {
        int32_t item, command;
        int16_t icon;
    } buttons[] = {{kEditorSumButton, 11, kFirstFunctionIcon},      {kEditorAverageButton, 12, kFirstFunctionIcon + 1},
                   {kEditorMinimumButton, 13, kFirstFunctionIcon + 3}, {kEditorMaximumButton, 14, kFirstFunctionIcon + 2},
                   {kEditorCountButton, 15, kFirstFunctionIcon + 4}};
    // The commands must lie between kAreaSum and kAreaCount, since HandleCommand forwards that
    // range to the area; the button's icon number is 0 until it is set here.
    for (const auto& b : buttons)
        if (auto* button = static_cast<FunctionButtonItem*>(GetItem(b.item))) {
            button->SetCommand(b.command);
            button->iconId = b.icon;
        }
    const struct {
        int32_t item, command;
    } boxes[] = {{kEditorAutoWidthBox, kAreaAutoWidth}, {kEditorRepeatBox, kAreaRepeatValues}, {kEditorSortBox, kAreaSortToggle}};
    for (const auto& b : boxes)
        if (DialogItem* box = GetItem(b.item)) box->SetCommand(b.command);
    // The area scrolls by column and by line.
    if (Area()) {
        // These rectangles are just starting shapes; LayoutChanged gives the bars their real
        // places. A bar that could not be made has number 0 and is handed on as -1.
        const Rect wide{0, 0, 16, 32}, tall{0, 0, 32, 16};
        const int32_t horizontal = NewScrollBarItem(this, &wide, true, 0, 0);
        const int32_t vertical = NewScrollBarItem(this, &tall, true, 0, 0);
        AttachScrollBars(kEditorArea, horizontal ? horizontal : -1, vertical ? vertical : -1);
    }
    UpdateControls();
}

// Works out every item's place from the window size and the splitters' present positions. The
// splitters thus hold the layout between calls: dragging one and calling this again moves all that
// depends on it. Items are placed without drawing, and the whole window is invalidated at the end.
void ReportEditorWindow::LayoutChanged() {
    if (!window) return;
    const Rect port = window->portRect;
    const int16_t right = port.right, bottom = port.bottom;
    auto bound = [&](int32_t n) { return GetItemBounds(n); };
    auto place = [&](int32_t n, int16_t top, int16_t left, int16_t b, int16_t r) {
        Rect rect{top, left, b, r};
        SetItemBounds(n, &rect, false);
    };
    // The horizontal splitter stays at least 85 above the bottom.
    Rect split = bound(kEditorHorizontalSplitter);
    // The upper limit is itself kept at 60 or more, because std::clamp needs its lower bound not
    // to exceed its upper one. A window 350 high allows 60 to 265; one 100 high allows just 60.
    int16_t splitTop = std::clamp<int16_t>(split.top, 60, int16_t(std::max(60, bottom - 85)));
    // A splitter without height has no usable position yet and goes to the middle: 175 in a window
    // 350 high.
    if (split.bottom <= split.top) splitTop = int16_t(std::max(60, bottom / 2));
    place(kEditorHorizontalSplitter, splitTop, 0, int16_t(splitTop + 5), right);
    // The area below it, room for the scroll bars at the right and bottom.
    place(kEditorArea, int16_t(splitTop + 5), 0, int16_t(bottom - 15), int16_t(right - 15));
    // The bars overlap the area's edge by one pixel and reach one pixel past the window at the
    // left and right, so neighbouring frames fall on the same line.
    if (DialogItem* area = Area()) {
        const Rect h{int16_t(bottom - 16), -1, bottom, int16_t(right - 14)};
        const Rect v{int16_t(splitTop + 4), int16_t(right - 16), int16_t(bottom - 14), int16_t(right + 1)};
        if (area->horizontalBar) area->horizontalBar->SetBounds(&h, false);
        if (area->verticalBar) area->verticalBar->SetBounds(&v, false);
    }
    // Above it: the field list, the sort list and the buttons.
    Rect middle = bound(kEditorMiddleSplitter), rightSplit = bound(kEditorRightSplitter);
    // The splitters first take their old place or a default, held back so that the buttons and
    // boxes keep their room at the right. With a width of 600 and no old positions, m is 600 / 3 =
    // 200 and r is 600 - 200 = 400.
    int16_t m = std::min<int16_t>(middle.left > 0 ? middle.left : int16_t(right / 3), int16_t(right - 250));
    int16_t r = std::min<int16_t>(rightSplit.left > m ? rightSplit.left : int16_t(right - 200), int16_t(right - 200));
    // The minimum widths are applied last and so win in a narrow window. At a width of 200 the
    // line above gives m = -50, which becomes 40, and r = 0, which becomes 60.
    m = std::max<int16_t>(m, 40);
    r = std::max<int16_t>(r, int16_t(m + 20));
    const int16_t listTop = 24, listBottom = int16_t(splitTop - 2);
    place(kEditorFieldTitle, int16_t(listTop - 14), 4, int16_t(listTop - 2), m);
    place(kEditorFieldList, listTop, 4, listBottom, m);
    place(kEditorMiddleSplitter, listTop, m, listBottom, int16_t(m + 5));
    place(kEditorSortTitle, int16_t(listTop - 14), int16_t(m + 6), int16_t(listTop - 2), r);
    place(kEditorSortList, listTop, int16_t(m + 6), listBottom, r);
    place(kEditorRightSplitter, listTop, r, listBottom, int16_t(r + 5));
    // How far the user may drag the splitters.
    const Rect limits[] = {Rect{60, 0, int16_t(std::max(65, bottom - 80)), right},
                           Rect{listTop, int16_t(m + 20), listBottom, int16_t(std::max<int>(m + 25, right - 195))},
                           Rect{listTop, 40, listBottom, int16_t(std::max<int>(45, right - 245))}};
    // The limits are in item order: horizontal, right, middle. Each far limit includes the
    // splitter's 5 pixels, so it agrees with the bounds above: at a width of 600 the middle one
    // may reach 355, which puts its left edge at 350. The right one's near limit depends on m and
    // has to be set again whenever m moves.
    for (int k = 0; k < 3; ++k)
        if (auto* splitter = static_cast<SeparatorItem*>(GetItem(kEditorHorizontalSplitter + k)))
            splitter->dragLimits = limits[k];
    // The buttons in their group, the boxes in theirs, 20 apart.
    const int16_t groupLeft = int16_t(r + 10);
    place(kEditorButtonGroup, int16_t(listTop - 14), groupLeft, int16_t(listTop - 2), int16_t(groupLeft + 32));
    place(kEditorButtonGroupFrame, listTop, groupLeft, int16_t(listTop + 5 * 20 + 2), int16_t(groupLeft + 26));
    // Top to bottom the buttons do not follow their item numbers, hence the table. Each is 18 high
    // in a row of 20; the fifth ends at listTop + 99, inside the frame that ends at listTop + 102.
    const int32_t order[] = {kEditorSumButton, kEditorAverageButton, kEditorMinimumButton, kEditorMaximumButton,
                             kEditorCountButton};
    for (int k = 0; k < 5; ++k)
        place(order[k], int16_t(listTop + 1 + 20 * k), int16_t(groupLeft + 1), int16_t(listTop + 19 + 20 * k),
              int16_t(groupLeft + 25));
    const int16_t boxLeft = int16_t(groupLeft + 34);
    place(kEditorBoxGroupTitle, int16_t(listTop - 14), boxLeft, int16_t(listTop - 2), int16_t(right - 4));
    place(kEditorBoxGroup, listTop, boxLeft, int16_t(listTop + 3 * 20 + 2), int16_t(right - 4));
    // The boxes are found by adding k to the first one's number, so items 9 to 11 must stay
    // consecutive and in this order.
    for (int k = 0; k < 3; ++k)
        place(kEditorAutoWidthBox + k, int16_t(listTop + 2 + 20 * k), int16_t(boxLeft + 2), int16_t(listTop + 18 + 20 * k),
              int16_t(right - 6));
    TbxSetPort(window);
    TbxInvalRect(&window->portRect);
}

// Commands from the items arrive here. Closing ends the run, those meant for the report area are
// forwarded to it, and the rest go to the base class.
bool ReportEditorWindow::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    if (command == kEditorClose) {
        GoAway();
        return true;
    }
    const bool toArea = command == kAreaAutoWidth || command == kAreaRepeatValues ||
                        (command >= kAreaSum && command <= kAreaCount) || command == kAreaSortToggle ||
                        command == kAreaAddField;
    if (toArea) {
        // A field comes with its table's number, or a subtable's field with
        // the subtable's definition.
        Handle definition = 0;
        // The sender is tried as a definition handle first; if no table is found for it, it is cut
        // to 16 bits and used as a table number. For the other commands the sender may be the
        // button itself, so the definition stays 0.
        if (command == kAreaAddField)
            definition = FindTableOfHandle(Handle(uint32_t(sender))) ? Handle(uint32_t(sender))
                                                                     : GetTableDefinition(int16_t(sender));
        if (ReportAreaPane* area = Area()) area->DoCommand(command, int32_t(value), definition);
        UpdateControls();
        return true;
    }
    return ItemDialog::HandleCommand(command, value, sender);
}

// Notes where the window stands and sets the end code for the modal loop. Nothing is destroyed
// here: RunReportEditor deletes the dialog and the window afterwards, so callers further up may
// still use them while they return.
void ReportEditorWindow::GoAway() {
    if (window) {
        Rect frame = window->portRect;
        Point at{0, 0};
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(window);
        // The local origin is turned into a screen point, which needs this window to be the
        // current port, and the frame is shifted by it. An origin at 140 down and 110 across makes
        // a 600 by 350 window the rectangle 140, 110, 490, 710.
        TbxLocalToGlobal(&at);
        TbxSetPort(saved);
        TbxOffsetRect(&frame, at.h, at.v);
        gReportEditor.remembered = frame;
    }
    endCode = 1;
}

void ReportEditorWindow::PrepareMenus() {
    const uint8_t d = state_->record.destination;
    CheckMenuItem(kDestinationMenu, 1, d == kReportToPrinter);
    CheckMenuItem(kDestinationMenu, 2, d == kReportToDiskFile);
    CheckMenuItem(kDestinationMenu, 3, d == kReportToGraph);
    CheckMenuItem(kDestinationMenu, 4, d == kReportToSpreadsheet);
    // DoMenuChoice makes the same test before it accepts the spreadsheet, so the two must be kept
    // alike.
    EnableMenuItem(kDestinationMenu, 4, HasPlugin12256());
    ReportAreaPane* area = Area();
    if (!area) return;
    const ReportAreaMenuState m = area->MenuState();
    // The area's item table is indexed by menu item number, counted from one.
    for (int16_t item = 1; item <= 17; ++item) EnableMenuItem(kReportEditMenu, item, m.editItems[item]);
    if (Handle edit = Menu(kReportEditMenu)) {
        // An empty string from the list leaves the item's present wording in place.
        uint8_t text[256];
        GetIndexedString(text, kEditorTexts, m.hideShowText);
        if (text[0]) TbxSetMenuItemText(edit, 16, text);
        GetIndexedString(text, kEditorTexts, m.columnItemText);
        if (text[0]) TbxSetMenuItemText(edit, 8, text);
    }
    // Entry item - 1 of the fonts belongs to menu item item, as RunReportEditor filled the list in
    // menu order. A negative font number leaves all of them unmarked.
    if (Handle fonts = Menu(kReportFontMenu))
        for (int16_t item = 1; item <= int16_t(state_->fonts.size()); ++item)
            TbxSetItemMark(fonts, item, m.fontNumber >= 0 && state_->fonts[size_t(item - 1)] == m.fontNumber ? kMenuCheckMark : 0);
    // One menu holds three groups: styles 1 to 6, justifications 8 to 11 and sizes 13 to 20.
    // Several styles can be marked at once, but at most one item in each of the other two groups.
    for (int16_t item = 1; item <= 6; ++item) CheckMenuItem(kReportStyleMenu, item, m.styleItem[item] != 0);
    for (int16_t item = 8; item <= 11; ++item) CheckMenuItem(kReportStyleMenu, item, m.justificationItem == item);
    for (int16_t item = 13; item <= 20; ++item) CheckMenuItem(kReportStyleMenu, item, m.sizeItem == item);
    UpdateControls();
}

// Copies the area's state for the present selection into the buttons and boxes. It runs after
// commands, clicks, keys and menu preparation, and compares before setting so that unchanged
// controls are not redrawn.
void ReportEditorWindow::UpdateControls() {
    ReportAreaPane* area = Area();
    if (!area) return;
    const ReportAreaMenuState m = area->MenuState();
    // The buttons' functions, bit 0 (sum) the byte's most significant.
    const struct {
        int32_t item;
        uint8_t bit;
    } buttons[] = {{kEditorSumButton, kReportSum}, {kEditorAverageButton, kReportAverage}, {kEditorMinimumButton, kReportMinimum},
                   {kEditorMaximumButton, kReportMaximum}, {kEditorCountButton, kReportCount}};
    for (const auto& b : buttons)
        if (DialogItem* button = GetItem(b.item)) {
            if (button->IsEnabled() != m.functionsEnabled) button->SetEnabled(m.functionsEnabled, true);
            button->SetValue((m.functionsShown & b.bit) ? 1 : 0);
        }
    const struct {
        int32_t item;
        bool enabled, on;
    } boxes[] = {{kEditorAutoWidthBox, m.columnBoxesEnabled, m.autoWidthOn},
                 {kEditorRepeatBox, m.columnBoxesEnabled, m.repeatOn},
                 {kEditorSortBox, m.sortEnabled, m.sortOn}};
    for (const auto& b : boxes)
        if (DialogItem* box = GetItem(b.item)) {
            if (box->IsEnabled() != b.enabled) box->SetEnabled(b.enabled, true);
            if ((box->GetValue() == 1) != b.on) box->SetValue(b.on ? 1 : 0);
        }
}

void ReportEditorWindow::MouseUp(const ToolboxEvent* event) {
    // The base class handles the event first, since that may change the area's selection; the
    // controls are then set from the result.
    ItemDialog::MouseUp(event);
    UpdateControls();
}

void ReportEditorWindow::KeyDown(const ToolboxEvent* event) {
    ItemDialog::KeyDown(event);
    UpdateControls();
}

bool ReportEditorWindow::DoMenuChoice(int16_t menu, int16_t item, uint16_t) {
    ReportDocument& r = state_->record;
    switch (menu) {
    case kDestinationMenu: {
        const uint8_t destinations[] = {kReportToPrinter, kReportToDiskFile, kReportToGraph, kReportToSpreadsheet};
        // Choosing a destination just records it in the working record. The report itself runs
        // from file menu items 13 and 14.
        if (item >= 1 && item <= 4 && (item != 4 || HasPlugin12256())) r.destination = destinations[item - 1];
        return true;
    }
    case kReportFontMenu:
        if (item >= 1 && item <= int16_t(state_->fonts.size()) && Area()) Area()->SetCellFont(state_->fonts[size_t(item - 1)]);
        return true;
    case kReportStyleMenu: {
        ReportAreaPane* area = Area();
        if (!area) return true;
        if (item >= 1 && item <= 6) {
            int16_t mark = 0;
            // The item's mark serves as the current state: an unmarked style is switched on, a
            // marked one off. This relies on PrepareMenus having set the marks for the present
            // selection.
            if (Handle m = Menu(kReportStyleMenu)) TbxGetItemMark(m, item, &mark);
            area->SetCellStyle(item, mark == 0);
        } else if (item >= 8 && item <= 11) {
            area->SetCellJustification(item);
        } else if (item >= 13 && item <= 19) {
            // Item 13 is the first size, so item 15 gives sizes[2], which is 12. Item 20 asks for
            // a size instead.
            const int16_t sizes[] = {9, 10, 12, 14, 18, 24, 36};
            area->SetCellSize(sizes[item - 13]);
        } else if (item == 20) {
            const int16_t current = area->SelectionSize();
            // The chooser starts with the selection's size, or 12 if that is not positive. A
            // result of 0 or less changes nothing.
            const int16_t size = RunFontSizeChooser(current > 0 ? current : 12);
            if (size > 0) area->SetCellSize(size);
        }
        UpdateControls();
        return true;
    }
    case kReportFileMenu:
        switch (item) {
        case 1: NewDocument(); break;
        case 2: OpenDocument(true); break;
        case 4: GoAway(); break;
        case 5: SaveDocument(false); break;
        case 6: SaveDocument(true); break;
        case 10: {
            // A scratch copy of the print record is validated just to learn whether it had to be
            // changed; the copy is then thrown away. If so, PageSetup stores a validated record
            // before the headers and footers are edited. Printing is closed first because
            // PageSetup opens it itself.
            OpenPrintManager();
            Handle scratch = TbxNewHandle(kPrintRecordBytes);
            bool changed = false;
            if (scratch) {
                std::memcpy(TbxDeref(scratch), r.printRecord, kPrintRecordBytes);
                changed = TbxPrValidate(scratch);
                TbxDisposeHandle(scratch);
            }
            ClosePrintManager();
            if (changed) PageSetup();
            RunHeadersFootersDialog(&state_->record);
            if (ReportAreaPane* area = Area()) {
                area->ComputeGeometry();
                area->Invalidate();
            }
            break;
        }
        case 12: PageSetup(); break;
        case 13: RunFromEditor(true); break;
        case 14: RunFromEditor(false); break;
        default: break;
        }
        return true;
    case kReportPluginFileMenu:
        switch (item) {
        case 1: NewDocument(); break;
        case 2: OpenDocument(false); break;
        case 4: SaveDocument(false); break;
        case 5: SaveDocument(true); break;
        case 8:
        case 9:
            // Both items end the run; item 9 also marks it as discarded, so RunReportEditor leaves
            // the stored report alone.
            state_->discard = item == 9 ? 1 : 0;
            GoAway();
            break;
        default: break;
        }
        return true;
    case kReportEditMenu: {
        // The edit menu's items and the area's commands.
        const struct {
            int16_t item;
            int32_t command;
        } commands[] = {{3, -2}, {4, -3}, {5, -4}, {6, -6}, {8, 1}, {9, 2}, {10, 6}, {12, 20}, {13, 7}, {14, 8}, {16, 3}, {17, 10}};
        // The area's command numbers differ from the item numbers: item 12, for example, sends
        // command 20. An item without an entry does nothing but still counts as handled.
        for (const auto& c : commands)
            if (c.item == item) {
                if (ReportAreaPane* area = Area()) area->DoCommand(c.command, 0);
                UpdateControls();
                break;
            }
        return true;
    }
    default: return ItemDialog::DoMenuChoice(menu, item, 0);
    }
}

// Replaces the working record with a copy of the given one or with the table's defaults. The new
// record is complete before the old one is touched, so a failed copy of the columns leaves the
// editor as it was.
void ReportEditorWindow::TakeRecord(const ReportDocument* record) {
    ReportDocument next{};
    if (record) {
        next = *record;
        if (!CopyReportColumns(record, &next)) return;
    } else {
        InitReportDefaults(state_->table, &next);
    }
    NormaliseDestination(&next);
    // A cell edit has to end while the old columns still exist, because the next step disposes of
    // them.
    if (ReportAreaPane* area = Area(); area && area->Editing()) area->EndCellEditing();
    DisposeReportColumns(&state_->record);
    state_->record = next;
    // The record keeps its address but has new columns, so the area and the sort list must both be
    // loaded again before the controls are set from them.
    if (ReportAreaPane* area = Area()) area->LoadIntoArea(&state_->record);
    if (SortListPane* pane = SortPane()) pane->FillFromRecord(&state_->record);
    UpdateControls();
}

void ReportEditorWindow::NewDocument() { TakeRecord(nullptr); }

void ReportEditorWindow::OpenDocument(bool remember) {
    ReportDocument scratch{};
    FSSpec location{};
    static const uint8_t kAsk[1] = {0};
    if (!LoadReportDocument(kAsk, &scratch, &location)) return;
    // The file is remembered for a later plain save just when the caller asks for it; otherwise
    // the earlier location stays.
    if (remember) state_->location = location;
    TakeRecord(&scratch);
    // TakeRecord made its own copy of the columns, so those of the loaded record still belong to
    // this function and are freed here.
    DisposeReportColumns(&scratch);
}

bool ReportEditorWindow::SaveDocument(bool saveAs) {
    if (!saveAs) {
        const bool saved = SaveReportDocument(&state_->record, &state_->location);
        // A failed save forgets the file, so the next plain save does not start from that
        // location.
        if (!saved) state_->location = FSSpec{};
        return saved;
    }
    // Save as: the record as it was before the command comes back when the
    // save fails (the dialog's own doings must not stay).
    ReportDocument before = state_->record;
    state_->location = FSSpec{};
    if (SaveReportDocument(&state_->record, &state_->location)) return true;
    // The copy taken before the save is flat and holds the columns handle of that moment. The live
    // handle is carried over, so a handle replaced during the save is not swapped back for a stale
    // one.
    const Handle columns = state_->record.columns;
    state_->record = before;
    state_->record.columns = columns;
    state_->location = FSSpec{};
    return false;
}

void ReportEditorWindow::RunFromEditor(bool preview) {
    ReportDocument& r = state_->record;
    const uint8_t destination = r.destination;
    // The destination is changed in the working record just for the run: a preview, or a
    // spreadsheet without its plug-in, goes to the printer. The user's choice is put back below,
    // before the window can close and the record is stored.
    if (preview || (destination == kReportToSpreadsheet && !HasPlugin12256())) r.destination = kReportToPrinter;
    const int16_t before = ExternalWindowCount();
    SylkReportWriter* result = ExecuteReport(state_->table, &r, preview, preview);
    ShowReportInGlassmereWindow(result);
    state_->record.destination = destination;
    // A higher window count means the run opened a window of its own, so the editor gives way to
    // it. Otherwise the editor comes back to the front and is redrawn in full.
    if (ExternalWindowCount() > before) {
        GoAway();
        return;
    }
    if (window) {
        TbxSelectWindow(window);
        TbxSetPort(window);
        TbxInvalRect(&window->portRect);
    }
}

void ReportEditorWindow::PageSetup() {
    ReportDocument& r = state_->record;
    OpenPrintManager();
    // This is a reference to the shared handle, so the test after printing is closed sees its
    // value at that time and not an old copy. The shared record is a work area: the document's
    // settings are copied in, validated and copied back.
    Handle& settings = GlobalPrintRecord();
    if (settings && TbxGetHandleSize(settings) >= kPrintRecordBytes) {
        std::memcpy(TbxDeref(settings), r.printRecord, kPrintRecordBytes);
        // Option 61 is 0 during the validation and the dialog, and the value kept here is put back
        // afterwards. The dialog itself appears just for a report that goes to the printer.
        const intptr_t kept = TbxSetOption(1, 61, 0);
        TbxPrValidate(settings);
        if (r.destination == kReportToPrinter) RunPageSetupDialog(settings);
        TbxSetOption(1, 61, kept);
        TbxSetOption(1, 1002, 0);
    }
    ClosePrintManager();
    if (settings && TbxGetHandleSize(settings) >= kPrintRecordBytes)
        std::memcpy(state_->record.printRecord, TbxDeref(settings), kPrintRecordBytes);
    if (ReportAreaPane* area = Area()) {
        area->ComputeGeometry();
        area->Invalidate();
    }
}

// --- The editor run ---

uint8_t RunReportEditor(int16_t table, Handle* callerHandle, uint8_t* discardOut) {
    // The state lives on this function's stack, and the dialog and its panes point into it. The
    // dialog must therefore be gone before the function returns.
    ReportEditorState state;
    state.table = table;
    state.definition = GetTableDefinition(table);
    state.callerHandle = callerHandle;
    ReportDocument& r = state.record;
    // 1. The working record, its columns a copy of its own.
    Handle source = 0;
    if (callerHandle) {
        // A caller's handle that is empty or too small gives the default report. The table's
        // remembered report is consulted just when there is no caller's handle at all.
        source = *callerHandle && TbxGetHandleSize(*callerHandle) >= kReportRecordBytes ? *callerHandle : 0;
    } else if (TableContext* context = GetTableContext(table)) {
        source = context->rememberedReport;
    }
    if (source) {
        // The flat copy still shares the source's column handles until CopyReportColumns replaces
        // them. If that fails the defaults take over, so that the editor does not work on columns
        // belonging to the source.
        r = *TbxDerefAs<ReportDocument>(source);
        if (!CopyReportColumns(TbxDerefAs<ReportDocument>(source), &r)) InitReportDefaults(table, &r);
    } else {
        InitReportDefaults(table, &r);
    }
    NormaliseDestination(&r);
    // 2. The menus.
    TbxHiliteMenu(0);
    // This handle is the run's own copy of the menu list; step 5 installs it again and then
    // disposes of it.
    state.savedMenuBar = TbxGetMenuBar();
    SwitchMenuBar(callerHandle ? kReportPluginMenuBar : kReportMenuBar);
    if (Handle destinations = TbxGetMenu(kDestinationMenuResource)) {
        // The menu is loaded under its resource number 856 but looked up as 5 everywhere else, so
        // its ID is changed before it is inserted. It goes in as a submenu.
        TbxDerefAs<MenuInfo>(destinations)->menuID = kDestinationMenu;
        TbxInsertMenu(destinations, kHierarchicalMenu);
    }
    // Each item adds one entry, with number 0 if the lookup does not set one, so positions in the
    // list keep matching menu items. At most 511 fonts are taken.
    if (Handle fonts = Menu(kReportFontMenu)) {
        const int16_t count = TbxCountMItems(fonts);
        for (int16_t item = 1; item <= count && int32_t(state.fonts.size()) < kMostEditorFonts; ++item) {
            uint8_t name[256];
            TbxGetMenuItemText(fonts, item, name);
            int16_t number = 0;
            TbxGetFNum(name, &number);
            state.fonts.push_back(number);
        }
    }
    TbxGetPort(&state.savedPort);
    state.savedWindow = TbxFrontWindow();
    // 3. The window: the frame's client area moved 100 right and down.
    Rect bounds{};
    GetMainWindowBounds(&bounds, false);
    TbxOffsetRect(&bounds, 100, 100);
    // The place remembered from an earlier run wins. Otherwise just the corner of the shifted
    // frame is used: a frame at 40, 10 becomes 140, 110 and gives a window from there to 490, 710.
    if (gReportEditor.remembered.bottom > gReportEditor.remembered.top) bounds = gReportEditor.remembered;
    else bounds = Rect{bounds.top, bounds.left, int16_t(bounds.top + 350), int16_t(bounds.left + 600)};
    uint8_t title[256];
    GetIndexedString(title, kWindowTitles, kEditorTitleItem);
    // Kept so that a run started inside another can hand the current editor back. Just that
    // pointer is restored later; the remembered rectangle keeps its newest value.
    ReportEditorGlobals outer = gReportEditor;
    gReportEditor.current = &state;
    // The pointer value -1 asks the window manager to put the window in front of all others.
    state.window = NewEngineWindow(&bounds, 1, title, true, 0, kEditorWindowKind, reinterpret_cast<GrafPort*>(-1),
                                   true, 0);
    if (state.window) {
        // The port and font come first because the measurements below depend on them. An ascent of
        // 9, a descent of 2 and a leading of 2 give a header of 9 + 2 + 2 + 4 = 17.
        TbxSetPort(state.window);
        TbxTextFont(r.defaultFont);
        TbxTextSize(r.defaultSize);
        FontInfo info{};
        TbxGetFontInfo(&info);
        state.headerHeight = int16_t(info.ascent + info.descent + info.leading + 4);
        state.labelWidth = LabelBandWidth();
        state.dialog = new ReportEditorWindow(&state);
        // A result other than 0 means the dialog did not open. The loop is then skipped, but the
        // clean-up and the storing of the record still run.
        if (state.dialog->OpenInWindow(state.window) != 0) {
            delete state.dialog;
            state.dialog = nullptr;
        }
    }
    // 4. The modal loop.
    if (state.dialog) {
        state.dialog->LayoutChanged();
        state.dialog->Draw();
        RunOwnerModalLoop(state.dialog);
    }
    // 5. Tear down.
    delete state.dialog;
    state.dialog = nullptr;
    if (state.cellEdit) TbxDisposeHandle(state.cellEdit);
    if (state.window) TbxDisposeWindow(state.window);
    if (state.savedPort) TbxSetPort(state.savedPort);
    if (state.savedWindow && TbxIsWindow(state.savedWindow)) TbxSelectWindow(state.savedWindow);
    // The menu was added by hand and is found through the menu list, so it has to be removed
    // before the list is cleared.
    if (Handle destinations = TbxGetMenuHandle(kDestinationMenu)) TbxDisposeMenu(destinations);
    TbxClearMenuBar();
    if (state.savedMenuBar) {
        TbxSetMenuBar(state.savedMenuBar);
        TbxDisposeHandle(state.savedMenuBar);
    }
    RequestMenuBarUpdate();
    gReportEditor.current = outer.current;
    // 6. The result.
    Handle* target = callerHandle;
    // The table's context is looked up again here; it is where the report is remembered when no
    // caller's handle was given.
    if (!callerHandle) {
        TableContext* context = GetTableContext(table);
        target = context ? &context->rememberedReport : nullptr;
    }
    // From here on the working columns need exactly one owner: they are freed now, or they pass to
    // the target with the record.
    if (state.discard || !target) {
        DisposeReportColumns(&r);
    } else {
        // The old columns must be freed before the copy below overwrites the handles to them. This
        // is done just for a record that is large enough and passes the check, because the handles
        // are read out of it.
        if (*target && TbxGetHandleSize(*target) >= kReportRecordBytes && CheckReportDocument(*target))
            DisposeReportColumns(TbxDerefAs<ReportDocument>(*target));
        if (!*target || TbxGetHandleSize(*target) < kReportRecordBytes) {
            if (*target) TbxSetHandleSize(*target, kReportRecordBytes);
            else *target = TbxNewHandleClear(kReportRecordBytes);
        }
        // The copy hands the column handles to the target, so they are not freed here. If the
        // target could not be made large enough, nothing took them over and they are disposed of.
        if (*target && TbxGetHandleSize(*target) >= kReportRecordBytes) std::memcpy(TbxDeref(*target), &r, sizeof r);
        else DisposeReportColumns(&r);
    }
    if (discardOut) *discardOut = state.discard;
    return state.discard;
}
