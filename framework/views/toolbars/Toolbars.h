// Toolbars: views of small controls described by an 'XBAR' (or 'XMBA')
// resource, a list of (type, description id) entries, one control per
// entry. A toolbar measures itself for the area it is docked in (a row for
// the top and bottom, a column for the sides, a wrapped block when
// floating) and places its items for it; spacers separate items and take
// no room at the start of a bar. The bottom bar (DockBar) keeps items on
// its left and its right and can show a progress gauge in place of the
// left ones.
//
// The resources are read only within their bytes: a count larger than the
// items stored takes the items that are there.
#pragma once

#include "framework/foundation/StringObject.h"
#include "framework/views/Pane.h"
#include "framework/views/View.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/FrameWindows.h"

#include <cstdint>
#include <vector>

class MenuBar;

class FloatingToolbarWindow;
class GraphicsPort;
class ProcessMessage;
class ResourceFile;
class ProgressBarControl;

// Dock areas.
enum : uint8_t {
    kDockFloating = 0,
    kDockLeft = 1,
    kDockTop = 2,
    kDockRight = 3,
    kDockBottom = 4,
};

// A spacer is parked here (outside the bar) where it would take no room.
constexpr int32_t kParkedPlace = 1000;

// One entry of a bar resource's item list.
struct ToolbarItemEntry {
    ResType type = 0;
    int16_t id = 0;
};

// The fields of an 'XBAR' or 'XMBA' resource (native byte order).
struct ToolbarDescription {
    uint8_t area = 0;
    uint8_t flags = 0;
    int32_t h = 0, v = 0;
    uint8_t title[32] = {0};
    // 'XMBA' only.
    uint8_t text1[32] = {0};
    uint8_t text2[32] = {0};
    std::vector<ToolbarItemEntry> items;
};

// Reads a loaded bar resource of size bytes ('XMBA' when menuBar is set).
// False when it is shorter than its fixed part; the items are those that lie
// inside the data, whatever the stored count says.
bool ParseToolbarDescription(const uint8_t* data, int32_t size, bool menuBar, ToolbarDescription* out);
bool ReadToolbarDescription(ResourceFile* file, ResType type, int16_t id, ToolbarDescription* out);

class ToolbarSpacer : public Pane {
public:
    // 8 by 8; drawn as a separator when drawn is set ('XSPC').
    ToolbarSpacer(View* superview, bool drawn);
    int32_t GetClassCode() override;
    void DrawContent(GraphicsPort* port) override;
    uint8_t drawn = 0;
};

// Makes the control of an item entry under bar, or nothing for the types
// that make none ('XGRP', 'XTAB') and for types it does not know.
Pane* CreateToolbarItem(View* bar, GraphicsPort* port, ResourceFile* file, ResType type, int16_t id);

struct ToolbarSize {
    int32_t width = 0, height = 0;
};

class ToolBarControl : public View {
public:
    // A bar under host built from 'XBAR' id of the file; without the
    // resource an empty bar that is not docked.
    ToolBarControl(View* host, GraphicsPort* port, ResourceFile* file, int16_t resourceId);
    ~ToolBarControl() override;

    virtual bool IsButtonMenuBar() { return false; }
    virtual void SetArea(uint8_t newArea);
    virtual void SaveState(ResourceFile* file);
    virtual int16_t GetResourceId() { return resourceId; }
    virtual void LayoutItems();

    int32_t MoveTo(int32_t h, int32_t v, bool redraw) override;
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    int32_t GetClassCode() override;
    bool TracksWhileButtonDown() override { return showsGrip != 0; }
    void HandleDragMoved(EventRecord*) override {}
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    // Answers the message the floating window queued, in the bar's process.
    void Idle(bool flag) override;
    // The toolbar menu of the framework's resources ('XMNU' 9000 floating,
    // 9001 docked), for a customisable bar that floats or shows its grip.
    bool HandleContextMouseDown(EventRecord* event) override;
    // A context press nothing under it took opens the toolbar menu.
    bool DispatchMouseEvent(EventRecord* event) override;
    // A floating bar shows and hides its window.
    void SetVisible(bool flag) override;
    bool IsVisible() override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    // A copy for a floating window: area, flags, previous place and process
    // kept, the items copied, the first of them the grip.
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;

    // Shows a copy of the bar in a tool window at (h, v) and hides the bar.
    void MakeFloating(int32_t h, int32_t v);
    // Closes the tool window; the bar stays hidden until docked and shown.
    void EndFloating();
    // The plain-drawing flag, given to the bar's command controls.
    void SetPlain(bool flag);
    // Whether the process that answers the bar's queued messages still runs.
    bool IsOwningProcessAlive();

    void CreateItems(GraphicsPort* port, ResourceFile* file, const std::vector<ToolbarItemEntry>& items);
    void EnsureGrip();

    // --- Measures ---
    int32_t GetHorizontalLength();
    int32_t GetVerticalLength();
    int32_t GetHorizontalThickness();
    int32_t GetVerticalThickness();
    int32_t GetFloatingHeightForWidth(int32_t maxWidth);
    int32_t GetFloatingWidthForHeight(int32_t maxHeight);
    ToolbarSize GetWrappedSize(int32_t maxWidth);
    ToolbarSize GetPreferredFloatingSize();

    FloatingToolbarWindow* floatingWindow = nullptr;
    Pane* grip = nullptr;
    int32_t owningProcess = 0;
    ProcessMessage* pendingMessage = nullptr;
    uint8_t busyCount = 0;
    uint8_t showsGrip = 0;
    uint8_t keptWithBar = 0;
    uint8_t stretches = 0;
    uint8_t savedVisibility = 0;
    uint8_t customisable = 1;
    uint8_t area = kDockFloating;
    uint8_t previousArea = kDockFloating;
    int32_t previousH = 0, previousV = 0;
    uint8_t building = 0;
    int16_t resourceId = 0;

protected:
    // For kinds that read another resource: the view part only.
    ToolBarControl(View* host, int16_t resourceId, bool);
    // Takes the fields common to both bar resources and builds the items.
    void BuildFrom(View* host, GraphicsPort* port, ResourceFile* file, const ToolbarDescription& description);
    bool IsSpacer(Pane* pane);
    // Writes the area, place and saved visibility into the bar resource.
    void WriteState(ResourceFile* file, ResType type, int32_t fixedSize);
    // The rows (or columns) of a floating bar within limit: their total
    // height (or width), at least 24.
    int32_t FloatingExtent(int32_t limit, bool inRows);
    // The items that count in the measures: leading spacers and the overflow
    // button left out, the grip only when shown (and when withGrip).
    std::vector<Pane*> MeasuredItems(bool withGrip);
    virtual bool IsOverflowButton(Pane*) { return false; }
    // The floating window asked to dock back (31, 32: and show) or was
    // closed (-994): the bar returns to its previous area and place.
    void DockBack(int32_t code);
};

class ButtonControl;
class MultiButtonControl;

class ButtonMenuBar : public ToolBarControl {
public:
    // From 'XMBA' id; always stretching; bit 4 of the flags adds the
    // overflow button ('XBUT' 9054 of the framework's resources).
    ButtonMenuBar(View* host, GraphicsPort* port, ResourceFile* file, int16_t resourceId,
                  ResourceFile* frameworkFile);
    ~ButtonMenuBar() override;
    bool IsButtonMenuBar() override { return true; }
    int32_t GetClassCode() override;
    // Puts the menus of the shown multi-buttons, in their order on the bar
    // (top to bottom, then left to right), on a menu bar installed in the
    // main window and hides those buttons; RemoveMenuBar restores the
    // window's previous menu and shows them again. Building while a bar is
    // installed does nothing. The framework itself calls neither.
    void BuildMenuBar();
    void RemoveMenuBar();
    // The overflow button shows along the top and bottom only; the shown
    // multi-buttons take the area's orientation, measured against the
    // width the bar has there.
    void SetArea(uint8_t newArea) override;
    void LayoutItems() override;
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void SaveState(ResourceFile* file) override;
    // A plain press goes to TrackClick; context presses and releases are
    // routed as for a toolbar.
    bool DispatchMouseEvent(EventRecord* event) override;
    // A press on a multi-button opens its menu (unless it is the one whose
    // menu was just open: that press closes it); while the menu is open the
    // pointer may slide onto another multi-button, which then opens its own.
    // Other items take the press as routed; the bar's own handlers run
    // when no item does.
    bool TrackClick(EventRecord* event);
    // The active window's procedure while a multi-button's menu is open:
    // when the menu idles with the pointer over another multi-button of the
    // bar, it releases and presses the button again there (posted to the
    // bar's window), which closes the menu and opens the other one.
    static win32::LRESULT MenuSlideHook(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                        win32::LPARAM lParam);

    uint8_t hasOverflowButton = 0;
    ButtonControl* overflowButton = nullptr;
    // The two texts kept with the bar (up to 80 characters each).
    UnicodeString255 text1, text2;
    // While BuildMenuBar's bar is installed: the bar and the buttons it hid.
    MenuBar* installedBar = nullptr;
    std::vector<Pane*> hiddenItems;
    // TrackClick's state: the multi-button whose menu was last left open,
    // the other multi-buttons the pointer may slide to, whether it slid,
    // and the active window's procedure the hook stands in for.
    MultiButtonControl* lastOpened = nullptr;
    std::vector<MultiButtonControl*> slideTargets;
    uint8_t slid = 0;
    win32::WNDPROC replacedProcedure = nullptr;

protected:
    bool IsOverflowButton(Pane* pane) override { return pane && pane == reinterpret_cast<Pane*>(overflowButton); }
    void DropMenuBar(bool redraw);
};

class DockBar : public View {
public:
    // The host's bottom bar from 'XBAR' id: items before an 'XTAB' on the
    // left, after it on the right.
    DockBar(View* host, GraphicsPort* port, ResourceFile* file, int16_t resourceId);
    void LayoutItems();
    void SaveState(ResourceFile* file);
    void DrawContent(GraphicsPort* port) override;
    // The bottom bar's items take no clicks.
    bool DispatchMouseEvent(EventRecord*) override { return true; }
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    // Plain drawing for the bar's items.
    void SetPlain(bool flag);

    // A gauge and the caption of item item of 'STR#' listId in place of the
    // left items, counting up to total.
    void ShowProgress(ResourceFile* file, int16_t listId, int16_t item, int32_t total);
    // Moves the gauge on by delta, kept within 0 and the total.
    void AdvanceProgress(int32_t delta);
    // Fills the gauge, removes it and shows the left items again.
    void HideProgress();

    std::vector<Pane*> leftItems;
    std::vector<Pane*> rightItems;
    uint8_t plain = 0;
    ProgressBarControl* progress = nullptr;
    int16_t resourceId = 0;
};
