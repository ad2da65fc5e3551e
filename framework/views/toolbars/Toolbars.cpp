/*
 * Builds toolbars, a menu bar made of buttons and a bottom bar from stored resources, lays out
 * their items and writes their visibility and place back. A resource is parsed into flags, a place
 * and a list of entries; the entries become controls under the bar, and docking then sizes the bar
 * and lays it out. The area a bar is docked in steers the measuring, so it must be set before the
 * size. A floating bar stays hidden in its host while a clone shows the items in a window of its
 * own, until the bar is docked back. While a button's menu is open, a window procedure hook turns
 * a slide onto another button into a posted click.
 */
#include "framework/views/toolbars/Toolbars.h"

#include "framework/foundation/FrameworkProcesses.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ProcessMessage.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Menu.h"
#include "framework/graphics/MenuBar.h"
#include "framework/views/controls/Buttons.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/PopupControls.h"
#include "framework/views/controls/Choosers.h"
#include "framework/views/controls/StatusControls.h"
#include "framework/views/controls/ToolBarGrip.h"
#include "framework/views/docking/DockHostView.h"
#include "framework/views/docking/FloatingToolbarWindow.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/controls/Command.h"
#include "framework/views/looks/Win32Helpers.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// These types name both the stored resources and the entries inside them, and the class codes
// returned by the bars and spacers reuse them.
constexpr ResType kBarType = MakeFourCharCode("XBAR");
constexpr ResType kMenuBarType = MakeFourCharCode("XMBA");
constexpr ResType kSeparatorType = MakeFourCharCode("XSPC");
constexpr ResType kEmptySpacerType = MakeFourCharCode("XTSP");
constexpr ResType kGroupType = MakeFourCharCode("XGRP");
constexpr ResType kRightSideType = MakeFourCharCode("XTAB");
constexpr ResType kButtonType = MakeFourCharCode("XBUT");

// Area and flags take 1 byte each, h and v 4 each, the title reference 32 and the item count 2,
// which makes 44. The menu bar adds two more text references of 32 bytes: 108.
constexpr int32_t kBarFixedSize = 44;
constexpr int32_t kMenuBarFixedSize = 108;
constexpr int16_t kOverflowButtonId = 9054;
constexpr int16_t kFloatingMenuId = 9000, kDockedMenuId = 9001;
// A posted mouse message's key state: the left button is down.
constexpr win32::WPARAM kLeftButtonFlag = 0x0001;

// Copies the bytes because the fields lie at offsets 2 and 6, where a direct 32-bit read could be
// misaligned. The value is taken in the machine's own byte order.
int32_t Read32(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Reads the resource of (type, id) into a description; false when missing
// or too short.
bool ReadBar(ResourceFile* file, ResType type, int16_t id, ToolbarDescription* out) {
    return ReadToolbarDescription(file, type, id, out);
}

// Changes the stored bar resource (type, id) in place when it holds its
// fixed part, and writes it back.
template <typename Edit>
void EditBarResource(ResourceFile* file, ResType type, int16_t id, int32_t fixedSize, Edit edit) {
    if (!file) return;
    Handle resource = file->GetResource(type, id, nullptr);
    if (!resource) return;
    int32_t size = file->GetResourceSize(resource);
    auto* data = static_cast<uint8_t*>(file->LockResource(resource));
    // The edit writes straight into the locked data, so it must run before the unlock and the
    // write. The size check keeps it from writing past a resource that is shorter than its fixed
    // part.
    if (data && size >= fixedSize) edit(data);
    file->UnlockResource(resource);
    file->WriteResource(resource);
    file->ReleaseResource(resource);
}

// Docks the bar in its host; a bar under a view that is no dock host only
// takes its area's size and its place.
void DockInHost(View* host, ToolBarControl* bar, uint8_t area, int32_t h, int32_t v) {
    // A dock host does the placing itself. Otherwise the order below matters: the size is measured
    // by the area, so SetArea comes first, and 0 by 0 leaves the choice of size to the bar.
    if (DockHostView* dockHost = DockHostView::From(host)) {
        dockHost->DockView(bar, area, h, v, false);
        return;
    }
    bar->SetArea(area);
    bar->SetSize(0, 0, false);
    bar->MoveTo(h, v, false);
}

int32_t CurrentProcess() {
    HostBridge* bridge = GetHostBridge();
    return bridge ? bridge->GetCurrentProcess() : 0;
}

// The index from 1 of pane among view's subviews, 0 when absent.
int32_t IndexOfSubview(View* view, Pane* pane) {
    // Subviews count from 1 and GetSubview answers null past the last one, which ends this loop
    // and the similar ones below.
    for (int32_t n = 1; Pane* each = view->GetSubview(n); ++n)
        if (each == pane) return n;
    return 0;
}

}  // namespace

bool ParseToolbarDescription(const uint8_t* data, int32_t size, bool menuBar, ToolbarDescription* out) {
    *out = ToolbarDescription{};
    // On failure the result keeps its defaults, since it was reset before this check. The menu
    // bar's longer fixed part decides both the least size and where the items begin.
    int32_t fixed = menuBar ? kMenuBarFixedSize : kBarFixedSize;
    if (!data || size < fixed) return false;
    out->area = data[0];
    out->flags = data[1];
    out->h = Read32(data + 2);
    out->v = Read32(data + 6);
    // A text reference holds at most 31 characters after its length byte;
    // a larger length would read past the field.
    auto reference = [](uint8_t* to, const uint8_t* from) {
        std::memcpy(to, from, 32);
        to[0] = std::min<uint8_t>(to[0], 31);
    };
    reference(out->title, data + 10);
    // The count is the last two bytes of the fixed part: at offset 42 in a bar, and at 106 in a
    // menu bar, behind its two extra texts.
    int32_t countAt = kBarFixedSize - 2;
    if (menuBar) {
        reference(out->text1, data + 42);
        reference(out->text2, data + 74);
        countAt = kMenuBarFixedSize - 2;
    }
    uint16_t stored;
    std::memcpy(&stored, data + countAt, 2);
    // The count is trusted only as far as the items lie inside the data.
    int32_t count = std::min<int32_t>(stored, (size - fixed) / 6);
    // An item takes 6 bytes, a 4-byte type and a 2-byte id. A bar of 60 bytes has room for (60 -
    // 44) / 6 = 2 items, so 2 are read even when the stored count says 5.
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* item = data + fixed + n * 6;
        ToolbarItemEntry entry;
        std::memcpy(&entry.type, item, 4);
        std::memcpy(&entry.id, item + 4, 2);
        out->items.push_back(entry);
    }
    return true;
}

bool ReadToolbarDescription(ResourceFile* file, ResType type, int16_t id, ToolbarDescription* out) {
    *out = ToolbarDescription{};
    if (!file) return false;
    Handle resource = file->GetResource(type, id, nullptr);
    if (!resource) return false;
    int32_t size = file->GetResourceSize(resource);
    auto* data = static_cast<const uint8_t*>(file->LockResource(resource));
    // The type selects the layout to parse. Parsing copies what it needs into the description, so
    // the resource can be unlocked and released straight after, whether or not it was well formed.
    bool read = ParseToolbarDescription(data, size, type == kMenuBarType, out);
    file->UnlockResource(resource);
    file->ReleaseResource(resource);
    return read;
}

// --- Spacers ---

ToolbarSpacer::ToolbarSpacer(View* superview, bool isDrawn) : Pane(superview, nullptr), drawn(isDrawn ? 1 : 0) {
    // A starting size; the layout stretches the spacer across the row or column when it places it.
    width = 8;
    height = 8;
}

// Drawn and empty spacers answer the same code, so measuring and layout treat them alike. The
// drawn flag decides only whether a line appears.
int32_t ToolbarSpacer::GetClassCode() { return int32_t(kSeparatorType); }

void ToolbarSpacer::DrawContent(GraphicsPort* port) {
    if (drawn) port->DrawStandardElement(15, 0, 0, 0, width, height, nullptr, 0);
}

// --- Items ---

Pane* CreateToolbarItem(View* bar, GraphicsPort* port, ResourceFile* file, ResType type, int16_t id) {
    // An unknown type gives null and no error. A toolbar then asks its dock host for a custom
    // item, while the bottom bar leaves the entry out.
    switch (type) {
    case MakeFourCharCode("XBUT"): {
        auto* button = new ButtonControl(bar, port, file, id, 0);
        button->SetFlat(true);
        return button;
    }
    case MakeFourCharCode("XCHK"): return new CheckBoxControl(bar, port, file, id, 0);
    case MakeFourCharCode("XMBU"): return new MultiButtonControl(bar, port, file, id, 0);
    case MakeFourCharCode("XEDT"): return new EditControl(bar, port, file, id, 0);
    case MakeFourCharCode("XDRP"): return new DropDownControl(bar, port, file, id, 0);
    case MakeFourCharCode("XTXT"): return new StaticTextControl(bar, port, file, id, 0);
    case MakeFourCharCode("XKLI"): return new KeyLockIndicator(bar, port, file, id, 0);
    case MakeFourCharCode("XICO"): return new IconControl(bar, port, file, id, 0);
    case MakeFourCharCode("XCCH"): return new ColorChooserControl(bar, port, file, id, 0);
    case MakeFourCharCode("XPCH"): return new PatternPickerControl(bar, port, file, id, 0);
    case MakeFourCharCode("XLCH"): return new LineChooserControl(bar, port, file, id, 0);
    case MakeFourCharCode("XSPC"): return new ToolbarSpacer(bar, true);
    case MakeFourCharCode("XTSP"): return new ToolbarSpacer(bar, false);
    default: return nullptr;
    }
}

// --- ToolBarControl ---

ToolBarControl::ToolBarControl(View* host, int16_t id, bool)
    : View(host, nullptr), owningProcess(CurrentProcess()), resourceId(id) {
    this->id = id;
    // Starting from 0 by 0 makes the first measured size count as a change, and SetSize lays the
    // items out only after a change.
    width = 0;
    height = 0;
}

ToolBarControl::~ToolBarControl() {
    // A floating window would outlive the bar it points to, so it is taken down first.
    EndFloating();
    pendingMessage = nullptr;
}

ToolBarControl::ToolBarControl(View* host, GraphicsPort* port, ResourceFile* file, int16_t id)
    : ToolBarControl(host, id, true) {
    ToolbarDescription description;
    // With a missing or short resource the bar stays empty, has no size and is not docked.
    if (!ReadBar(file, kBarType, id, &description)) return;
    BuildFrom(host, port, file, description);
}

void ToolBarControl::BuildFrom(View* host, GraphicsPort* port, ResourceFile* file,
                               const ToolbarDescription& description) {
    // The area comes first because the grip is placed by it while the items are created. Docking
    // comes last because the bar's size is measured from its finished items.
    area = description.area;
    MoveTo(description.h, description.v, false);
    showsGrip = (description.flags & 0x20) ? 1 : 0;
    keptWithBar = (description.flags & 0x40) ? 1 : 0;
    // Bit 0x10 has two meanings: in a plain bar it asks for the full width, in a menu bar for the
    // overflow button. A menu bar has set stretches itself before it gets here.
    if (!IsButtonMenuBar()) stretches = (description.flags & 0x10) ? 1 : 0;
    if (description.title[0]) {
        UnicodeString255 text;
        file->GetStringByReference(&text, description.title);
        if (text.GetLength() > 0) SetTitle(&text);
    }
    CreateItems(port, file, description.items);
    savedVisibility = (description.flags & 0x80) ? 1 : 0;
    // The field is written directly, without SetVisible, so the tree has to be told of the change
    // separately.
    visible = savedVisibility;
    NoteTreeChange();
    DockInHost(host, this, area, description.h, description.v);
}

int32_t ToolBarControl::GetClassCode() { return int32_t(kBarType); }

bool ToolBarControl::IsSpacer(Pane* pane) { return pane && pane->GetClassCode() == int32_t(kSeparatorType); }

void ToolBarControl::CreateItems(GraphicsPort* port, ResourceFile* file, const std::vector<ToolbarItemEntry>& items) {
    // The flag is up while the items are made. SetPlain uses the same field, so the two must not
    // overlap.
    building = 1;
    // The grip is made before the items so that the layout, which walks the subviews in order, can
    // leave room for it ahead of them.
    EnsureGrip();
    int16_t group = 0;
    bool groupOpen = false;
    ButtonControl* last = nullptr;
    for (const ToolbarItemEntry& entry : items) {
        // This entry makes no item; its id is the command that the buttons after it share. With
        // XGRP 5, XBUT 1, XBUT 2, XSPC, XBUT 3, the first two buttons are linked and bound to 5,
        // and the third stays on its own.
        if (entry.type == kGroupType) {
            group = entry.id;
            groupOpen = true;
            last = nullptr;
            continue;
        }
        Pane* item = CreateToolbarItem(this, port, file, entry.type, entry.id);
        if (!item && entry.type != kRightSideType)
            if (DockHostView* host = DockHostView::From(superview))
                item = host->CreateCustomItem(this, port, file, entry.type, entry.id);
        // A group runs over consecutive buttons from the entry after the
        // 'XGRP' on; any other kind of item ends it (or stops it forming).
        if (groupOpen && entry.type == kButtonType && item) {
            // The cast relies on the entry type: CreateToolbarItem makes a ButtonControl for XBUT.
            auto* button = static_cast<ButtonControl*>(item);
            if (last) {
                last->SetNext(button);
                button->SetPrevious(last);
            }
            // A group of one button is bound too; it just has no neighbours to link.
            button->BindGroupCommand(group);
            last = button;
        } else {
            groupOpen = false;
            last = nullptr;
        }
    }
    building = 0;
}

void ToolBarControl::EnsureGrip() {
    if (!grip) grip = new ToolBarGripControl(this);
    // Creation happens once, but visibility and place are set on each call. The grip's length
    // follows the bar's height or width, so LayoutItems calls this again after a resize.
    grip->visible = showsGrip;
    if (area == kDockFloating) {
        grip->MoveTo(kParkedPlace, kParkedPlace, false);
    } else if (area == kDockTop || area == kDockBottom) {
        grip->MoveTo(2, 2, false);
        grip->SetSize(8, std::max(0, height - 4), false);
    } else {
        grip->MoveTo(2, 2, false);
        grip->SetSize(std::max(0, width - 4), 8, false);
    }
}

void ToolBarControl::SetArea(uint8_t newArea) {
    // One step is remembered, for DockBack. Calling this twice with the same area would make the
    // previous area equal to the current one.
    previousArea = area;
    area = newArea;
}

int32_t ToolBarControl::MoveTo(int32_t h, int32_t v, bool redraw) {
    // A stretching bar in a row covers its host from edge to edge, so the asked h is replaced by 0
    // and the width is taken from the host again. The passed height does not matter, as SetSize
    // measures it.
    if (stretches && (area == kDockTop || area == kDockBottom) && superview) {
        SetSize(superview->width, height, false);
        h = 0;
    }
    return View::MoveTo(h, v, redraw);
}

void ToolBarControl::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    if (!superview) return;
    // In the four docked areas the asked size is ignored and measured from the items. A floating
    // bar keeps the asked size, except that 0 by 0 means the preferred one.
    switch (area) {
    case kDockFloating:
        if (newWidth == 0 && newHeight == 0) {
            ToolbarSize size = GetPreferredFloatingSize();
            newWidth = size.width;
            newHeight = size.height;
        }
        break;
    case kDockTop:
    case kDockBottom:
        newWidth = stretches ? superview->width : GetHorizontalLength();
        newHeight = GetHorizontalThickness();
        break;
    case kDockLeft:
    case kDockRight:
        newWidth = GetVerticalThickness();
        newHeight = GetVerticalLength();
        break;
    default: break;
    }
    // Without a change there is no new layout either. Code that adds, removes or resizes items
    // without changing the bar's size has to call LayoutItems itself.
    if (newWidth == width && newHeight == height) return;
    View::SetSize(newWidth, newHeight, redraw);
    LayoutItems();
}

bool ToolBarControl::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    DockHostView* host = DockHostView::From(superview);
    // The argument of -992 is a pointer to the mouse event that starts the drag. A bar without a
    // shown grip or without a dock host refuses it.
    if (code == -992 && argument) {
        if (!showsGrip || !host) return false;
        host->TrackDockDrag(this, *reinterpret_cast<EventRecord*>(argument));
        return true;
    }
    // Code 31 closes the bar. A docked one is hidden, and its saved visibility is cleared so that
    // WriteState stores it as closed; the host then closes the gap.
    if (code == 31 && area != kDockFloating) {
        SetVisible(false);
        savedVisibility = 0;
        if (host) host->LayoutDocks();
        if (superview) superview->HandleMessage(this, -970, 0);
        return true;
    }
    if (floatingWindow && (code == 31 || code == 32 || code == -994)) {
        // The message goes up before the bar docks back, because the sender may live in the window
        // that DockBack deletes.
        if (code == -994 && superview) superview->HandleMessage(sender, code, argument);
        DockBack(code);
        return true;
    }
    return superview ? superview->HandleMessage(sender, code, argument) : false;
}

void ToolBarControl::Idle(bool) {
    DockHostView* host = DockHostView::From(superview);
    if (!floatingWindow || !pendingMessage || !host) return;
    ProcessMessage* message = pendingMessage;
    // Taken out of the field before it is handled, so that an Idle call nested in the handling
    // does not handle it a second time.
    pendingMessage = nullptr;
    int32_t code, target;
    intptr_t sender;
    message->GetFields(&code, &target, &sender);
    uint8_t answer = 1;
    // Codes 31 and 32 concern the bar alone and are answered with 1 without asking the host.
    if (code != 31 && code != 32) answer = host->HandleMessage(reinterpret_cast<Pane*>(sender), code, target) ? 1 : 0;
    message->SetAnswer(answer);
    // Docking back comes after the answer, since it deletes the floating window.
    if (code == 31 || code == 32 || code == -994) DockBack(code);
}

bool ToolBarControl::HandleContextMouseDown(EventRecord* event) {
    // A docked bar offers its menu only when its grip shows; a floating one needs no grip. Both
    // must be customisable.
    if ((area != kDockFloating && !showsGrip) || !customisable) return false;
    ResourceFile* framework = GetAppResourceFile();
    if (!framework) return false;
    PopUpMenu(framework, area == kDockFloating ? kFloatingMenuId : kDockedMenuId, event->x, event->y, 1);
    return true;
}

bool ToolBarControl::DispatchMouseEvent(EventRecord* event) {
    if (View::DispatchMouseEvent(event)) return true;
    // The items get the event first. A secondary press that none of them took opens the bar's
    // menu; its release does not.
    return event->secondary && !event->buttonUp && HandleContextMouseDown(event);
}

void ToolBarControl::DockBack(int32_t code) {
    DockHostView* host = DockHostView::From(superview);
    // The window has to go before SetVisible below, which would otherwise show the window and not
    // the bar.
    EndFloating();
    if (!host) return;
    host->RemoveBarFromArea(this, false);
    // Floating left the bar hidden. Code 32 shows it again in its dock, while 31 and -994 dock it
    // without showing it.
    if (code == 32) SetVisible(true);
    host->DockView(this, previousArea, previousH - 1, previousV - 1, false);
    host->HandleMessage(this, -970, 0);
}

bool ToolBarControl::IsOwningProcessAlive() {
    DockHostView* host = DockHostView::From(superview);
    ProcessObject* process = host ? host->GetProcessIfAny() : nullptr;
    return process && process->GetEngineProcess() != 0;
}

void ToolBarControl::SetVisible(bool flag) {
    if (floatingWindow)
        floatingWindow->SetVisible(flag);
    else
        View::SetVisible(flag);
}

bool ToolBarControl::IsVisible() { return floatingWindow ? floatingWindow->IsVisible() : View::IsVisible(); }

void ToolBarControl::SetPlain(bool flag) {
    building = flag ? 1 : 0;
    for (int32_t n = 1; Pane* item = GetSubview(n); ++n)
        if (item->IsCommandControl()) static_cast<CommandControl*>(item)->SetPlaceholderMode(building);
}

Pane* ToolBarControl::Clone(View* newSuperview, GraphicsPort* port) {
    // The clone starts as an empty bar with the same resource id. Its items are copied from this
    // bar and not read from the resource again.
    auto* copy = new ToolBarControl(newSuperview, resourceId, true);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void ToolBarControl::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    if (!source || source == this || !source->IsContainer()) return;
    // The subviews must be copied first: the grip is then found in the copy by the position it has
    // in the source.
    View::CopyFrom(newSuperview, source, port);
    auto* bar = static_cast<ToolBarControl*>(source);
    area = bar->area;
    previousArea = bar->previousArea;
    previousH = bar->previousH;
    previousV = bar->previousV;
    owningProcess = bar->owningProcess;
    showsGrip = bar->showsGrip;
    keptWithBar = bar->keptWithBar;
    stretches = bar->stretches;
    savedVisibility = bar->savedVisibility;
    customisable = bar->customisable;
    resourceId = bar->resourceId;
    // The copies stand where their sources stand.
    grip = GetSubview(bar->grip ? IndexOfSubview(bar, bar->grip) : 1);
}

void ToolBarControl::MakeFloating(int32_t h, int32_t v) {
    DockHostView* host = DockHostView::From(superview);
    // A bar that already floats, or has no host with a process to own the window, stays as it is.
    if (floatingWindow || !host || !host->GetProcess()) return;
    // The old area and place are kept before they are overwritten, for DockBack and for saving.
    // The area is written directly, so SetArea and what it does to the buttons are passed over.
    previousArea = area;
    previousH = locationH;
    previousV = locationV;
    area = kDockFloating;
    View::MoveTo(h, v, false);

    auto* window = new FloatingToolbarWindow(this);
    if (FocusGroup* group = GetFocusGroup()) window->SetFocusGroup(group);
    host->GetProcess()->AddWindow(window);
    floatingWindow = window;
    // IsVisible now asks the window.
    NoteTreeChange();

    GraphicsPort* port = window->PreparePort();
    // The window shows a clone, while this bar stays under its host to take messages and to be
    // docked again later.
    auto* copy = static_cast<ToolBarControl*>(Clone(window, port));
    copy->showsGrip = 0;
    copy->area = kDockFloating;
    ToolbarSize size = copy->GetPreferredFloatingSize();
    if (title) window->SetTitle(title);
    window->MoveTo(h, v, false);
    window->SetSize(size.width, size.height, false);
    // The calls name View to pass over the bar's own measuring. That also passes over its layout,
    // so LayoutItems has to follow.
    copy->View::MoveTo(0, 0, false);
    copy->View::SetSize(size.width, size.height, false);
    copy->LayoutItems();
    copy->View::SetVisible(true);
    if (port) window->ReleasePort();
    window->SetVisible(true);

    // SetVisible would now hide the window, so the bar's own field is cleared directly.
    visible = 0;
    SetHiddenByAncestor(true);
    host->GetProcess()->Resume();
}

void ToolBarControl::EndFloating() {
    FloatingToolbarWindow* window = floatingWindow;
    if (!window) return;
    // Cleared before the window is taken down, so a nested call finds nothing to do and visibility
    // is again asked of the bar itself. The window's pointer back to the bar is cut for the same
    // reason.
    floatingWindow = nullptr;
    NoteTreeChange();
    window->bar = nullptr;
    if (DockHostView* host = DockHostView::From(superview))
        if (ProcessObject* process = host->GetProcessIfAny()) process->RemoveWindow(window);
    delete window;
}

void ToolBarControl::SaveState(ResourceFile* file) { WriteState(file, kBarType, kBarFixedSize); }

void ToolBarControl::WriteState(ResourceFile* file, ResType type, int32_t fixedSize) {
    EditBarResource(file, type, resourceId, fixedSize, [this](uint8_t* data) {
        // Bit 0x80 carries the visibility and the other seven stay as stored: 0x30 becomes 0xB0
        // for a shown bar.
        data[1] = uint8_t((data[1] & 0x7F) | (savedVisibility ? 0x80 : 0));
        bool floating = area == kDockFloating;
        // A floating bar stores the area and place it was last docked at, so it comes back docked
        // the next time it is built.
        data[0] = floating ? previousArea : area;
        int32_t h = floating ? previousH : locationH, v = floating ? previousV : locationV;
        std::memcpy(data + 2, &h, 4);
        std::memcpy(data + 6, &v, 4);
    });
}

// --- Measures ---

std::vector<Pane*> ToolBarControl::MeasuredItems(bool withGrip) {
    std::vector<Pane*> items;
    // Spacers count once a real item has come before them. The grip does not end the leading part,
    // so a spacer right after it is left out, just as the layout parks it.
    bool leading = true;
    for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) {
        if (pane == grip) {
            if (withGrip && showsGrip) items.push_back(pane);
            continue;
        }
        // The overflow button has a fixed place at the right end and takes no part in the flow.
        if (IsOverflowButton(pane)) continue;
        if (IsSpacer(pane) && leading) continue;
        leading = false;
        items.push_back(pane);
    }
    return items;
}

int32_t ToolBarControl::GetHorizontalLength() {
    // The 4 is a margin of 2 at both ends, and the grip's 10 are its 8 pixels and a gap of 2. A
    // grip, two buttons 24 wide and a spacer between them give 4 + 10 + 24 + 8 + 24 = 70.
    int32_t length = 4;
    for (Pane* item : MeasuredItems(true)) length += item == grip ? 10 : IsSpacer(item) ? 8 : item->width;
    return length;
}

int32_t ToolBarControl::GetVerticalLength() {
    int32_t length = 4;
    for (Pane* item : MeasuredItems(true)) length += item == grip ? 10 : IsSpacer(item) ? 8 : item->height;
    return length;
}

int32_t ToolBarControl::GetVerticalThickness() {
    int32_t widest = 0;
    for (Pane* item : MeasuredItems(false))
        if (!IsSpacer(item)) widest = std::max(widest, item->width);
    // Two pixels of margin on both sides, and at least 24 in total, which is also the width of a
    // bar without items.
    return std::max(widest + 4, 24);
}

int32_t ToolBarControl::GetHorizontalThickness() {
    int32_t tallest = 0;
    for (Pane* item : MeasuredItems(false))
        if (!IsSpacer(item)) tallest = std::max(tallest, item->height);
    // Items lower than 12 share the least height of 16; from 12 on the height grows with the
    // tallest item, so 12 gives 16 and 20 gives 24.
    return tallest >= 12 ? tallest + 4 : 16;
}

int32_t ToolBarControl::GetFloatingHeightForWidth(int32_t maxWidth) { return FloatingExtent(maxWidth, true); }

int32_t ToolBarControl::GetFloatingWidthForHeight(int32_t maxHeight) { return FloatingExtent(maxHeight, false); }

int32_t ToolBarControl::FloatingExtent(int32_t limit, bool inRows) {
    // Wraps the items into lines no longer than the limit and answers the extent across the lines.
    // For rows, along is the width used and across the height; for columns the two are swapped.
    int32_t along = showsGrip ? 14 : 2, across = 4, line = 0;
    for (Pane* item : MeasuredItems(false)) {
        bool spacer = IsSpacer(item);
        int32_t length = spacer ? 8 : inRows ? item->width : item->height;
        int32_t thickness = spacer ? 8 : inRows ? item->height : item->width;
        // With a limit of 60 and three items 24 wide and 22 high, two end at 50; the third would
        // reach 74, past 56, and starts a new line. The height is 4 + 22 + 2 + 22 = 50. An item
        // too long for the limit still stays on its line when it is the first there.
        if (along + length > limit - 4 && line > 0) {
            across += line + 2;
            along = 2;
            line = 0;
        }
        along += length;
        line = std::max(line, thickness);
    }
    return std::max(across + line, 24);
}

ToolbarSize ToolBarControl::GetWrappedSize(int32_t maxWidth) {
    // Finds the width the rows really use under the limit, which may be less than the limit. The 4
    // stands for both side margins.
    int32_t x = 4, widest = 0;
    bool rowEmpty = true;
    for (Pane* item : MeasuredItems(false)) {
        int32_t w = IsSpacer(item) ? 8 : item->width;
        if (x + w > maxWidth && !rowEmpty) {
            widest = std::max(widest, x);
            x = 4;
        }
        x += w;
        rowEmpty = false;
    }
    // The result is at least as wide as the widest item with its margins, so it can exceed
    // maxWidth when that is very small.
    widest = std::max({widest, x, GetVerticalThickness()});
    return {widest, GetFloatingHeightForWidth(widest)};
}

ToolbarSize ToolBarControl::GetPreferredFloatingSize() {
    // A floating menu bar is a single column as wide as its widest button.
    if (IsButtonMenuBar()) {
        int32_t thickness = GetVerticalThickness();
        return {thickness, GetFloatingHeightForWidth(thickness)};
    }
    // The grip stays out of the measures.
    uint8_t keptGrip = showsGrip;
    showsGrip = 0;
    int32_t length = GetHorizontalLength();
    ToolbarSize best{length, GetFloatingHeightForWidth(length)};
    // Rates a size by how far its width over height is from 1.33, so 120 by 90 comes close to
    // zero. A height of zero gets a huge distance and loses to other sizes.
    auto distance = [](const ToolbarSize& size) {
        return size.height > 0 ? std::fabs(double(size.width) / size.height - 1.33) : 1e9;
    };
    int32_t lastWidth = best.width;
    for (int32_t maxWidth = lastWidth - 5; maxWidth >= 1; maxWidth -= 5) {
        ToolbarSize wrapped = GetWrappedSize(maxWidth);
        // Several limits can wrap to the same width, and limits below the widest item stop
        // shrinking the result. Only a width smaller than the last one is worth comparing.
        if (wrapped.width >= lastWidth) continue;
        lastWidth = wrapped.width;
        if (distance(wrapped) < distance(best)) best = wrapped;
    }
    // The flag was cleared just for measuring and must be restored before returning, or the bar
    // would lose its grip.
    showsGrip = keptGrip;
    return best;
}

// --- Layout ---

void ToolBarControl::LayoutItems() {
    // The grip is placed first because its length follows the size the bar has just been given.
    EnsureGrip();
    bool leading = true;
    if (area == kDockFloating) {
        int32_t x = 2, y = 2, row = 0;
        for (int32_t n = 1; Pane* item = GetSubview(n); ++n) {
            if (item == grip || IsOverflowButton(item)) continue;
            bool spacer = IsSpacer(item);
            // An item that would cross the right margin starts a new row. The check on row keeps
            // an item wider than the bar from leaving an empty row above it.
            if (x + item->width > width - 2 && row > 0) {
                y += row + 2;
                x = 2;
                row = 0;
            }
            // A spacer that would begin a row separates nothing and is moved out of view. While
            // floating this holds for each row, while docked just for the start of the bar.
            if (spacer && row == 0) {
                item->MoveTo(kParkedPlace, kParkedPlace, false);
                continue;
            }
            if (spacer) item->SetSize(8, row, false);
            row = std::max(row, item->height);
            // Items are centred on the tallest one so far in the row: one 16 high after one 22
            // high goes down by 3.
            item->MoveTo(x, y + (row - item->height) / 2, false);
            x += item->width;
        }
    } else if (area == kDockTop || area == kDockBottom) {
        int32_t x = 2, row = 0;
        for (int32_t n = 1; Pane* item = GetSubview(n); ++n) {
            if (IsOverflowButton(item)) continue;
            if (item == grip) {
                // Leaves the same 10 pixels that the length measures count for the grip.
                if (showsGrip) x += 10;
                continue;
            }
            if (IsSpacer(item)) {
                if (leading) {
                    item->MoveTo(kParkedPlace, kParkedPlace, false);
                    continue;
                }
                // The separator takes the height of the tallest item placed before it.
                item->SetSize(8, row, false);
            }
            leading = false;
            row = std::max(row, item->height);
            item->MoveTo(x, (row - item->height) / 2 + 2, false);
            x += item->width;
        }
    } else {
        int32_t y = 2;
        for (int32_t n = 1; Pane* item = GetSubview(n); ++n) {
            if (IsOverflowButton(item)) continue;
            if (item == grip) {
                if (showsGrip) y += 10;
                continue;
            }
            if (IsSpacer(item)) {
                if (leading) {
                    item->MoveTo(kParkedPlace, kParkedPlace, false);
                    continue;
                }
                // In a column the separator lies across the bar, as wide as the bar without its
                // margins.
                item->SetSize(std::max(0, width - 4), 8, false);
            }
            leading = false;
            item->MoveTo(2, y, false);
            y += item->height;
        }
    }
}

// --- ButtonMenuBar ---

ButtonMenuBar::ButtonMenuBar(View* host, GraphicsPort* port, ResourceFile* file, int16_t id,
                             ResourceFile* frameworkFile)
    : ToolBarControl(host, id, true) {
    ToolbarDescription description;
    if (!ReadBar(file, kMenuBarType, id, &description)) return;
    stretches = 1;
    for (auto [stored, text] : {std::pair{description.text1, &text1}, std::pair{description.text2, &text2}}) {
        if (!stored[0]) continue;
        file->GetStringByReference(text, stored);
        // Both texts are cut to 80 characters.
        if (text->GetLength() > 80) text->SetLength(80);
    }
    hasOverflowButton = (description.flags & 0x10) ? 1 : 0;
    // The overflow button comes from the framework's own resources, not from the bar's file. It is
    // made before BuildFrom so that the measuring and layout started there already find it and
    // keep it out of the flow.
    if (hasOverflowButton) overflowButton = new ButtonControl(this, port, frameworkFile, kOverflowButtonId, 0);
    BuildFrom(host, port, file, description);
}

// The buttons get their menus back, but a view that is going away is not redrawn.
ButtonMenuBar::~ButtonMenuBar() { DropMenuBar(false); }

int32_t ButtonMenuBar::GetClassCode() { return int32_t(kMenuBarType); }

void ButtonMenuBar::BuildMenuBar() {
    if (installedBar) return;
    std::vector<MultiButtonControl*> buttons;
    for (int32_t n = 1; Pane* item = GetSubview(n); ++n) {
        // Buttons that are hidden or have no menu stay out of the menu bar and are left as they
        // are.
        if (!item->IsVisible() || item->GetClassCode() != int32_t(MakeFourCharCode("XMBU"))) continue;
        auto* button = static_cast<MultiButtonControl*>(item);
        if (button->menu) buttons.push_back(button);
    }
    // The menus follow the buttons' places on screen, which need not be the order of the subviews.
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](Pane* a, Pane* b) { return ComparePanesByLocation(a, b) < 0; });
    installedBar = new MenuBar(this, nullptr, 0);
    for (MultiButtonControl* button : buttons) {
        installedBar->AddMenu(button->menu, false);
        button->SetVisible(false);
        // Remembers which buttons were hidden here. DropMenuBar only compares these pointers with
        // the subviews still present, so it does not follow one whose button is gone.
        hiddenItems.push_back(button);
    }
    installedBar->InstallInMainWindow();
    Refresh(false);
}

void ButtonMenuBar::RemoveMenuBar() { DropMenuBar(true); }

void ButtonMenuBar::DropMenuBar(bool redraw) {
    if (!installedBar) return;
    installedBar->RemoveFromMainWindow();
    // The bar's Win32 menu holds the buttons' menus as submenus: they leave
    // it first, so that destroying it leaves them to their buttons.
    if (win32::HMENU handle = installedBar->GetBarHandle()) {
        for (int i = 0, count = win32::GetMenuItemCount(handle); i < count; ++i) {
            win32::MENUITEMINFOA info{};
            info.cbSize = 48;
            // The struct is zeroed, so its submenu handle is null; with this mask alone the call
            // takes the submenu off and leaves the rest of the item as it was.
            info.fMask = win32::MIIM_SUBMENU;
            win32::SetMenuItemInfoA(handle, win32::UINT(i), win32::TRUE, &info);
        }
    }
    delete installedBar;
    installedBar = nullptr;
    // Only buttons the bar still holds show again.
    for (int32_t n = 1; Pane* item = GetSubview(n); ++n)
        if (std::find(hiddenItems.begin(), hiddenItems.end(), item) != hiddenItems.end()) item->SetVisible(true);
    hiddenItems.clear();
    if (redraw) Refresh(false);
}

void ButtonMenuBar::SetArea(uint8_t newArea) {
    ToolBarControl::SetArea(newArea);
    if (!HasSubviews()) return;
    bool row = newArea == kDockTop || newArea == kDockBottom;
    // The overflow button belongs to the horizontal areas and is hidden in the others.
    if (overflowButton) overflowButton->SetVisible(row);
    int32_t keptWidth = width;
    // The buttons are turned while the bar's width already suits the new area. The real width is
    // put back afterwards, so that a following SetSize still sees the change and lays the items
    // out.
    width = row ? (superview ? superview->width : width) : GetVerticalThickness();
    for (int32_t n = 1; Pane* item = GetSubview(n); ++n)
        if (item->visible && item->GetClassCode() == int32_t(MakeFourCharCode("XMBU")))
            static_cast<MultiButtonControl*>(item)->SetOrientation(newArea);
    width = keptWidth;
}

void ButtonMenuBar::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    // This lower bound matters when the bar floats; in the docked areas the base class measures
    // the width itself.
    newWidth = std::max(newWidth, GetVerticalThickness());
    ToolBarControl::SetSize(newWidth, newHeight, redraw);
}

void ButtonMenuBar::LayoutItems() {
    ToolBarControl::LayoutItems();
    // The base layout skips this button, so it is placed here, 4 pixels from the right edge, once
    // the bar's width is known.
    if (overflowButton) overflowButton->MoveTo(width - overflowButton->width - 4, 3, false);
}

void ButtonMenuBar::SaveState(ResourceFile* file) { WriteState(file, kMenuBarType, kMenuBarFixedSize); }

bool ButtonMenuBar::DispatchMouseEvent(EventRecord* event) {
    // A primary press is tracked here; releases and the secondary button go the usual way, which
    // also leads to the bar's menu.
    if (event->buttonUp || event->secondary) return ToolBarControl::DispatchMouseEvent(event);
    return TrackClick(event);
}

bool ButtonMenuBar::TrackClick(EventRecord* event) {
    // The memory lasts for one press: it is cleared here, so the press after the one that closed a
    // menu opens it again.
    MultiButtonControl* wasOpen = lastOpened;
    lastOpened = nullptr;
    slideTargets.clear();
    MultiButtonControl* pressed = nullptr;
    // Goes from the last subview to the first. The first menu button hit is the pressed one; the
    // other menu buttons become targets for sliding while its menu is open.
    for (int32_t n = CountSubviews(); n >= 1; --n) {
        Pane* pane = GetSubview(n);
        bool hit = pane->IsEnabled() && pane->IsVisible() && pane->ContainsPoint(event->x, event->y);
        if (pane->GetClassCode() == int32_t(MakeFourCharCode("XMBU"))) {
            auto* button = static_cast<MultiButtonControl*>(pane);
            if (hit && !pressed)
                pressed = button;
            else
                slideTargets.push_back(button);
            continue;
        }
        if (!hit || pressed) continue;
        // The pane expects the event in its own coordinates. The shift is undone afterwards
        // because the caller's event is still used below.
        event->Offset(-pane->locationH, -pane->locationV);
        bool taken = pane->DispatchMouseEvent(event);
        event->Offset(pane->locationH, pane->locationV);
        if (taken) return true;
        break;
    }
    if (!pressed) return Pane::DispatchMouseEvent(event);
    // The press on the button whose menu was open only closes that menu.
    if (pressed == wasOpen) return true;

    win32::HWND window = Menu::GetPopupOwnerWindow();
    // The hook finds the bar through this global, so it is set before the hook is put in place.
    GetViewsGlobals().slidingMenuBar = this;
    slid = 0;
    replacedProcedure = window ? ::SetWindowProcedure(window, &MenuSlideHook) : nullptr;
    if (pressed->command) pressed->command->SetLongValue(nullptr, kPressedValue, false);
    pressed->Refresh(true);
    if (pressed->menu) {
        int32_t h = 0, v = 0;
        pressed->GetScreenLocation(&h, &v);
        // The menu opens under the button in a row and beside it in a column, overlapping its edge
        // by one pixel.
        if (area == kDockTop || area == kDockBottom)
            v += pressed->height - 1;
        else
            h += pressed->width - 1;
        pressed->menu->TrackPopup(h, v);
    }
    if (pressed->command) pressed->command->SetLongValue(nullptr, 0, false);
    pressed->Refresh(true);
    SystemEnvironment* environment = GetSystemEnvironment();
    // The mouse button is still down on the same button after its menu closed, so that press
    // closed it. The press arrives later as an event of its own, and lastOpened keeps it from
    // opening the menu again.
    if (!slid && environment && environment->IsMouseButtonDown()) {
        int32_t h = 0, v = 0;
        pressed->GetMouseLocation(&h, &v);
        if (pressed->ContainsLocalPoint(h, v)) lastOpened = pressed;
    }
    // The old procedure goes back before the global is cleared, since the hook answers 0 to
    // messages when it finds no bar.
    if (window) ::SetWindowProcedure(window, replacedProcedure);
    replacedProcedure = nullptr;
    GetViewsGlobals().slidingMenuBar = nullptr;
    slideTargets.clear();

    if (TipManager* tips = GetTipManager()) tips->SetTipFlag(1);
    if (WindowView* view = GetWindowView()) {
        intptr_t underMouse = 0;
        // The argument is the address of underMouse, through which the window hands back a pane;
        // without one it stays 0.
        view->HandleMessage(this, -984, reinterpret_cast<intptr_t>(&underMouse));
        if (underMouse) reinterpret_cast<Pane*>(underMouse)->MouseExited(event);
    }
    return true;
}

win32::LRESULT ButtonMenuBar::MenuSlideHook(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                            win32::LPARAM lParam) {
    ButtonMenuBar* bar = GetViewsGlobals().slidingMenuBar;
    if (!bar) return 0;
    SystemEnvironment* environment = GetSystemEnvironment();
    // A negative value means the button is down. The low bit toggles with each press, so the value
    // can be nonzero while the button is up.
    win32::SHORT leftButton = win32::GetKeyState(win32::VK_LBUTTON);
    bool buttonDown = leftButton < 0;
    // Windows sends this message to the menu's owner while an open menu waits for input, which
    // gives the hook a chance to look where the mouse is.
    if (message == win32::WM_ENTERIDLE && wParam == win32::MSGF_MENU &&
        ((environment && environment->GetOSVersionClass() > 2) || leftButton != 0)) {
        WindowView* view = bar->GetWindowView();
        win32::HWND barWindow = view ? TbxGetWindowHWND(view->GetWindow()) : nullptr;
        win32::POINT cursor{};
        win32::RECT frame{};
        if (barWindow && win32::GetCursorPos(&cursor) && win32::GetWindowRect(barWindow, &frame) &&
            cursor.x >= frame.left && cursor.x < frame.right && cursor.y >= frame.top && cursor.y < frame.bottom) {
            int32_t h = 0, v = 0;
            bar->GetMouseLocation(&h, &v);
            for (MultiButtonControl* button : bar->slideTargets) {
                if (!button->IsVisible() || !button->ContainsPoint(h, v)) continue;
                // Tells TrackClick that its menu was closed by a slide and not by a second press
                // on its own button.
                bar->slid = 1;
                win32::POINT client = cursor;
                win32::ScreenToClient(barWindow, &client);
                win32::LPARAM point = win32::MakeMouseLParam(client.x, client.y);
                // When the button is held, a release is posted ahead of the press so that the
                // window sees a whole new click. The press is then handled like a click on the
                // other button and opens its menu.
                if (buttonDown) win32::PostMessageA(barWindow, win32::WM_LBUTTONUP, 0, point);
                win32::PostMessageA(barWindow, win32::WM_LBUTTONDOWN, kLeftButtonFlag, point);
                return 0;
            }
        }
    }
    // Messages that cause no slide go on to the procedure that was there before the hook.
    return win32::CallWindowProcA(bar->replacedProcedure, window, message, wParam, lParam);
}

// --- DockBar ---

DockBar::DockBar(View* host, GraphicsPort* port, ResourceFile* file, int16_t id)
    : View(host, nullptr), resourceId(id) {
    this->id = id;
    ToolbarDescription description;
    int32_t tallest = 0;
    bool found = ReadBar(file, kBarType, id, &description);
    bool right = false;
    for (const ToolbarItemEntry& entry : description.items) {
        if (entry.type == kRightSideType) {
            // The marker makes no item; entries after it go to the right side and those before it
            // to the left.
            right = true;
            continue;
        }
        Pane* item = CreateToolbarItem(this, port, file, entry.type, entry.id);
        if (!item) continue;
        (right ? rightItems : leftItems).push_back(item);
        tallest = std::max(tallest, item->height);
    }
    if (found) visible = (description.flags & 0x80) ? 1 : 0;
    // The tallest item gets 3 pixels above it, as placed by LayoutItems, and 2 below. Without a
    // resource the bar is 26 high.
    View::SetSize(host ? host->width : 0, found ? tallest + 5 : 26, false);
    if (DockHostView* dockHost = DockHostView::From(host))
        dockHost->SetBottomBar(this);
    else if (host)
        MoveTo(0, host->height - height, false);
    LayoutItems();
}

void DockBar::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    View::SetSize(newWidth, newHeight, redraw);
    // The right items hang on the bar's right edge, so they are placed again after each resize.
    LayoutItems();
}

void DockBar::SetPlain(bool flag) {
    plain = flag ? 1 : 0;
    for (auto* list : {&leftItems, &rightItems})
        for (Pane* item : *list)
            if (item->IsCommandControl()) static_cast<CommandControl*>(item)->SetPlaceholderMode(plain);
}

void DockBar::LayoutItems() {
    // The tallest item of both sides sets the row, so left and right items are centred on the same
    // line.
    int32_t row = 0;
    for (auto* list : {&leftItems, &rightItems})
        for (Pane* item : *list) row = std::max(row, item->height);
    // The grow box of the window takes the corner when the bar reaches it.
    int32_t limit = FillsWindow() ? width - 20 : width - 4;
    // The right side is filled from the edge inwards, so the first entry stands outermost. In a
    // bar 400 wide that does not fill the window, an item 60 wide goes to 336 and the next one
    // must end at 332.
    for (Pane* item : rightItems) {
        if (limit < 4) break;
        item->MoveTo(limit - item->width, (row - item->height) / 2 + 3, false);
        limit -= item->width + 4;
    }
    int32_t x = 4;
    // While progress is shown, its bar takes the place of the left items, which ShowProgress has
    // hidden.
    std::vector<Pane*> left = leftItems;
    if (progress) left = {reinterpret_cast<Pane*>(progress)};
    for (Pane* item : left) {
        // Left items stop where the right ones begin. The first that does not fit ends the row,
        // and it and those after it keep the place they had.
        if (x + item->width > limit) break;
        item->MoveTo(x, (row - item->height) / 2 + 3, false);
        x += item->width + 4;
    }
}

void DockBar::SaveState(ResourceFile* file) {
    // Only the visibility bit is stored; the area and place in the resource stay as they were.
    EditBarResource(file, kBarType, resourceId, kBarFixedSize,
                    [this](uint8_t* data) { data[1] = uint8_t((data[1] & 0x7F) | (visible ? 0x80 : 0)); });
}

void DockBar::DrawContent(GraphicsPort* port) {
    port->DrawStandardElement(0, 0, 0, 0, width, height, nullptr, 0);
    port->SetCopyForeColor(21);
    port->PaintRect(-1, 0, width + 2, 1);
}

void DockBar::ShowProgress(ResourceFile* file, int16_t listId, int16_t item, int32_t total) {
    // An earlier progress bar is ended first, because that shows the left items again, and they
    // have to be hidden after it.
    if (progress) HideProgress();
    for (Pane* pane : leftItems) pane->SetVisible(false);
    progress = new ProgressBarControl(this, nullptr, file, listId, item, total);
    LayoutItems();
}

void DockBar::AdvanceProgress(int32_t delta) {
    if (progress) progress->Advance(delta);
}

void DockBar::HideProgress() {
    if (!progress) return;
    progress->Complete();
    delete progress;
    // Cleared before the layout below, which would otherwise place the deleted bar and not the
    // left items.
    progress = nullptr;
    for (Pane* pane : leftItems) pane->SetVisible(true);
    LayoutItems();
    Refresh(false);
}
