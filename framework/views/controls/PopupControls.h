// Pop-up controls: a value of a list shown in a text box with a drop-down
// arrow. A click on the arrow (or Down, Up, Page and Home/End keys) opens
// the list in a small window of its own under the control (above it when
// there is no room below); the list follows the mouse and the keys, and the
// chosen item becomes the command's value, after which the command is
// performed. An editable pop-up (a combo box) edits its text in a TextPane;
// typing selects the first item that begins with the text.
//
// While the list is open the control runs a modal loop: the engine's event
// traps point at the scheduler, the system task runs between passes (other
// language processes with it), and two window hooks feed the control: the
// main window's (an application switch closes the list) and the list
// window's (presses, releases, keys, paint requests, losing the
// activation). The list window holds the mouse capture and the keyboard
// focus meanwhile. One pop-up can be open at a time; it is registered, so
// that deleting the control or closing its window while the list is open
// (another process may do either) ends the tracking as a cancel and puts
// the hooks, the capture and the focus back first.
//
// 'XDRP' after the shared header and the title at 20: filter kind at 56
// (16-bit, as 'XEDT'), item kind at 58 ('FNTT', 'FONT', 'LONG', 'REAL',
// 'RES#', 'STR#', 'TEXT'), visible rows at 62 (0: 5), flags at 63 (bit 7
// editable, bit 4 sorted), item count at 64 and item i's text (a length
// byte and up to 63 characters) at 68 + 66·i. Only items that lie wholly
// inside the description are read.
#pragma once

#include "framework/views/WindowView.h"
#include "framework/views/controls/CommandControls.h"
#include "framework/views/scrolling/Scroller.h"

class CharFilter;
class DataObject;
class DropDownList;
class DynamicArray;
class GraphicsPort;
class KeyEvent;
class ScrollingView;
class TextPane;

// The messages of an open list to its control.
enum : int32_t {
    kMessageListChoice = -1000,
    kMessageListReleased = -994,
    kMessageScrollVertically = -988,
};

class PopupControlBase : public CommandControl {
public:
    PopupControlBase(View* superview, int32_t commandId) : CommandControl(superview, commandId) {}
};

// The window the list opens in: kind 7, its messages go to the control.
class DropDownWindow : public WindowView {
public:
    explicit DropDownWindow(Pane* control) : WindowView(control, 7, false, false, false) {}
};

class PopupControl : public PopupControlBase {
public:
    PopupControl(View* superview, int32_t commandId);
    // An open list ends as a cancel first.
    ~PopupControl() override;

    virtual bool HasItems() { return false; }
    virtual bool IsEditable() { return editable != 0; }
    virtual int32_t GetListHeight(int32_t) { return 70; }
    virtual int32_t GetListWidth(int32_t) { return width - 4; }
    virtual void DrawText(GraphicsPort*, const RectShape&) {}
    virtual void GetArrowRect(RectShape* rect);
    virtual void GetTextRect(RectShape* rect);
    // Opens the list and runs the loop until it closes. False when the
    // control was deleted meanwhile: the caller must not touch it.
    virtual bool TrackMenu(EventRecord* event);
    virtual void BuildList(DropDownWindow* window) = 0;
    virtual void EndList() = 0;
    // False when the control was deleted while the list was open.
    virtual bool PopUp(EventRecord* event) = 0;
    virtual void CreateEditPane() = 0;
    virtual void TakeListChoice() = 0;

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void WindowTargetChanged(bool active) override;
    int32_t GetEditCommandFlags() override;
    bool AcceptsDataType(uint32_t type);
    // The edit pane resigns and goes.
    void DisposeSubviews();
    // Where the list opens for the room the main window's client area
    // gives, in its coordinates (the control at x, y in a client W × H).
    static RectShape PlaceList(int32_t x, int32_t y, int32_t controlWidth, int32_t controlHeight, int32_t clientWidth,
                               int32_t clientHeight, int32_t menuBarHeight, PopupControl* control);

    GraphicsPort* trackingPort = nullptr;
    DropDownWindow* dropDownWindow = nullptr;
    TextPane* editPane = nullptr;
    uint8_t editable = 0;
    uint8_t tracking = 0;
    uint8_t cancelled = 0;
    uint8_t committed = 0;
    // The arrow is drawn pushed while the opening press lasts.
    uint8_t arrowPushed = 0;

protected:
    void DrawArrow(GraphicsPort* port, int32_t state);
    // Redraws the control at once (in the tracking port while open).
    void RedrawNow();
    // Puts the hooks, capture and focus back and disposes of the list
    // window (ending the kind's list first with endList); the registration
    // ends.
    void EndTracking(bool endList);
};

// The open pop-up, or none.
PopupControl* GetOpenPopup();

class DropDownControl : public PopupControl {
public:
    // From 'XDRP' id of the file (a missing description: (0, 0), 60 × 20).
    DropDownControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                    int32_t commandId);
    ~DropDownControl() override;

    void SetFilter(CharFilter* newFilter);
    CharFilter* GetFilter() const { return filter; }
    // The command's item list, or none.
    DynamicArray* GetItems();
    bool Commit();

    bool HasItems() override;
    int32_t GetListHeight(int32_t available) override;
    void DrawText(GraphicsPort* port, const RectShape& rect) override;
    void BuildList(DropDownWindow* window) override;
    void EndList() override;
    bool PopUp(EventRecord* event) override;
    void CreateEditPane() override;
    void TakeListChoice() override;

    int32_t HandleKeyDown(void* keyEvent) override;
    bool BecomeTarget() override;
    bool CanResignTarget() override { return cancelled ? true : Commit(); }
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    int32_t GetCursorAt(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void EnsureValue() override;
    bool HasEditCommandState();

    ScrollingView* scroller = nullptr;
    DropDownList* list = nullptr;
    CharFilter* filter = nullptr;
    int16_t visibleRows = 5;
    int16_t rowHeight = 14;
    uint8_t fontItems = 0;

private:
    void ReadItems(ResourceFile* file, const ControlDescription& d);
    // The item the edit text (with the wildcard) matches, selected.
    void SelectMatchingItem();
};

class DropDownList : public Scroller {
public:
    DropDownList(ScrollingView* view, DynamicArray* items, bool fontItems);

    void Select(int32_t index);
    void UpdateScrollRange(bool select);
    int32_t RowAt(int32_t v) const { return v / rowHeight + 1; }

    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    bool HandleMouseUp(EventRecord* event) override;
    void MouseEntered(EventRecord* event) override;
    void MouseMovedWithin(EventRecord* event) override;
    int32_t HandleKeyDown(void* keyEvent) override;
    int32_t GetVerticalLineStep(bool) override { return rowHeight; }
    int32_t AdjustVerticalScroll(int32_t dv) override;

    char16_t typeAhead[256] = {};
    int32_t typeAheadLength = 0;
    int32_t rowHeight = 14;
    DynamicArray* items = nullptr;
    uint8_t fontItems = 0;
    uint32_t lastKeyTime = 0;

private:
    void ScrollBy(int32_t dv);
    void SelectRowAt(int32_t v);
};
