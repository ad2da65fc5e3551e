/*
 * Drives a dialog that lives in a host engine: requests are packed into a callback block, sent
 * with HostBridge::Call, and answered in the same block. A reference number stored with the engine
 * dialog leads callbacks back to the live object through a shared list. RunModal loops over engine
 * run steps itself, while OpenModeless hands the engine a callback and returns; both pass object
 * events through DispatchObjectEvent and ask EndStep whether an ending may stand. The fields
 * running, cancelled and updateState carry the state between these parts, and HostedAreaCallback
 * separately binds panes to areas inside the dialogs.
 */
#include "framework/views/FormDialog.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/Menu.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/KeyResources.h"
#include "framework/views/Pane.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/controls/CommandTable.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/docking/DockingView.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/WindowPlacement.h"

#include <cstdint>
#include <cstring>

namespace {

PointerList* LiveDialogs() {
    HostBridge* bridge = GetHostBridge();
    return bridge ? static_cast<PointerList*>(bridge->GetFormDialogs()) : nullptr;
}

FormDialog* LiveDialogNumbered(int32_t number) {
    PointerList* list = LiveDialogs();
    if (!list || number == 0) return nullptr;
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        auto* dialog = *static_cast<FormDialog* const*>(list->GetAt(i));
        if (dialog && dialog->GetReferenceNumber() == number) return dialog;
    }
    return nullptr;
}

// Reference numbers of live controllers: never 0, and a wrap skips numbers
// still in use.
int32_t NextReferenceNumber() {
    // The counter is held by reference in the globals, so it carries on from dialog to dialog;
    // after 2147483647 it goes to 1, which also avoids signed overflow.
    int32_t& last = GetViewsGlobals().lastFormDialogNumber;
    do {
        last = last == INT32_MAX ? 1 : last + 1;
    } while (LiveDialogNumbered(last));
    return last;
}

// The longest ending name a run step reports.
constexpr int32_t kEndingNameMax = 31;
// The longest length-prefixed text the name area holds.
constexpr int32_t kNameAreaTextMax = int32_t(kEngineNameAreaSize) - 1;

} // namespace

// Null writes an empty name. The copy limit leaves one byte of the area for the closing zero.
void PutDialogName(EngineCallbackBlock* block, StringObject* name) {
    uint8_t* area = block->NameArea();
    int32_t n = name ? name->CopyCharacters(area, kNameAreaTextMax, kMacKind) : 0;
    area[n] = 0;
}

// --- Life cycle ---

FormDialog::FormDialog(Pane* owner, const char* name)
    : owner(owner), formName(new UnicodeString255()), title(new UnicodeString255()),
      hostedPanes(new ListCollection()), tableListNames(new ListCollection()), commands(new CommandTable()),
      keyBindings(new ListCollection()) {
    if (name) formName->SetFromMacText(name);
    // The engine dialog has to exist first, because storing the number below is itself a request
    // addressed to it.
    EngineCallbackBlock block = NewRequestBlock();
    HostBridge::Call(kSelDialogNew, &block);
    dialogReference = reinterpret_cast<intptr_t>(block.long1.GetPointer());
    referenceNumber = NextReferenceNumber();
    SetEngineReference(referenceNumber);
    if (PointerList* list = LiveDialogs()) {
        FormDialog* self = this;
        list->AddLast(&self);
    }
}

FormDialog::~FormDialog() {
    hostedPanes->RemoveAll(false);
    delete hostedPanes;
    // Leaving the list keeps callbacks that arrive later from reaching a destroyed object. The
    // engine dialog is released elsewhere, by RunModal, OpenModeless or CloseWindow.
    if (PointerList* list = LiveDialogs()) {
        FormDialog* self = this;
        list->Remove(&self, true);
    }
    keyBindings->RemoveAll(false);
    delete keyBindings;
    delete commands;
    tableListNames->RemoveAll(false);
    delete tableListNames;
    delete title;
    delete formName;
}

// Overwrites the whole block, so request fields must be filled after this call; code that reuses
// one block loses its earlier answers here.
void FormDialog::PrepareRequest(EngineCallbackBlock* block, StringObject* name) {
    *block = NewRequestBlock();
    block->long1.SetPointer(reinterpret_cast<const void*>(dialogReference));
    if (name) PutDialogName(block, name);
}

// Unlike PrepareRequest this keeps the block's other fields, so callers set their arguments first.
// A batch begun here stays open until EndUpdate, which the run loop and the callbacks call after
// handling an event.
int16_t FormDialog::NamedRequest(int16_t selector, StringObject* name, EngineCallbackBlock* block, bool batch) {
    if (batch) BeginUpdate();
    block->long1.SetPointer(reinterpret_cast<const void*>(dialogReference));
    PutDialogName(block, name);
    return HostBridge::Call(selector, block);
}

void FormDialog::NamedCall(int16_t selector, StringObject* name, bool batch, int32_t argument, int32_t second) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(argument);
    block.long3.Set(second);
    NamedRequest(selector, name, &block, batch);
}

void FormDialog::DialogCall(int16_t selector, int32_t argument, int32_t second) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    block.long2.Set(argument);
    block.long3.Set(second);
    HostBridge::Call(selector, &block);
}

// The block keeps only a pointer to rect, so the caller's array must outlive the open call.
void FormDialog::OpenRequest(EngineCallbackBlock* block, int16_t openKind, int16_t rect[4]) {
    PrepareRequest(block, nullptr);
    block->long4 = int32_t(dialogReference);
    int32_t n = formName->CopyCharacters(block->text, 255, kMacKind);
    block->text[n < 255 ? n : 255] = 0;
    PutRequestText(block->NameArea(), title, 80);
    // Order is top, left, bottom, right: x 100, y 50, width 300 and height 200 give 50, 100, 250,
    // 400.
    rect[0] = int16_t(y), rect[1] = int16_t(x), rect[2] = int16_t(y + height), rect[3] = int16_t(x + width);
    block->long2.SetPointer(rect);
    block->long3.Set(windowTypeCode);
    block->shortValue = openKind;
    block->flagA = windowOption;
    block->longValue.Set(kDialogOpenCode);
    block->flagB = 1;
}

bool FormDialog::FinishOpen(const EngineCallbackBlock& block) {
    dialogReference = reinterpret_cast<intptr_t>(block.long1.GetPointer());
    // Set before DialogOpened so that a batch begun there takes effect; the EndUpdate below closes
    // that batch.
    updateState = kDialogOpen;
    EngineCallbackBlock query;
    PrepareRequest(&query, nullptr);
    HostBridge::Call(kSelDialogWindow, &query);
    // The window comes whole in `handle` (`long2` holds only its low word).
    window = static_cast<WindowPtr>(query.handle.GetPointer());
    nativeWindow = window ? TbxGetWindowHWND(window) : nullptr;
    running = DialogOpened() ? 1 : 0;
    EndUpdate();
    return running != 0;
}

// Takes the first name until none is left. A null entry still sends an empty name and is removed,
// so the loop ends. Runs before the engine dialog is released, since the requests are addressed to
// it.
void FormDialog::DisposeTableLists() {
    while (tableListNames->GetCount() > 0) {
        auto* name = reinterpret_cast<StringObject*>(tableListNames->ValueAt(1));
        EngineCallbackBlock block;
        PrepareRequest(&block, nullptr);
        int32_t n = name ? name->CopyCharacters(block.NameArea(), 80, kMacKind) : 0;
        block.NameArea()[n] = 0;
        HostBridge::Call(kSelTableListDispose, &block);
        tableListNames->RemoveAt(1, false);
    }
}

// The cancelled flag is set before the hook is asked, so the hook can read which way the dialog is
// ending. A refusal puts running back to 1 even if Accept or Cancel had cleared it.
void FormDialog::EndStep(StringObject* name, int16_t page, bool accepted) {
    bool ends;
    if (accepted) {
        cancelled = 0;
        ends = CanAccept(name, page);
    } else {
        cancelled = 1;
        ends = CanCancel(name, page);
    }
    running = ends ? 0 : 1;
}

// Returns true for a cancelled run, not for a successful one; failing to open does not by itself
// set the flag.
bool FormDialog::RunModal(int32_t value) {
    // The owner gets -998 before preparation and -997 after the engine dialog is released, whether
    // or not it opened.
    if (owner) running = owner->HandleMessage(nullptr, -998, 0) ? 1 : 0;
    cancelled = 0;
    updateState = kDialogPreparing;
    running = PrepareDialog() ? 1 : 0;
    updateState = kDialogIdle;
    bool opened = false;
    if (running) {
        EngineCallbackBlock block;
        if (value != 0) {
            PrepareRequest(&block, nullptr);
            // Replaces the dialog reference that PrepareRequest put in long1. The same value is
            // sent after the run with flagA set, so the two requests form a pair; 0 skips both.
            block.long1.Set(value);
            block.long2.Set(kDialogRegistryCode);
            HostBridge::Call(kSelDialogWindowRegistry, &block);
        }
        int16_t rect[4];
        // A code of -1 means no type was chosen; 5 is also what SetWindowType gives for type 2.
        if (windowTypeCode == -1) windowTypeCode = 5;
        OpenRequest(&block, 1, rect);
        HostBridge::Call(kSelDialogOpen, &block);
        if (block.long1.Get() != 0 && block.result == 0) {
            opened = true;
            // When FinishOpen refuses, running is 0: the window is not shown and the loop is
            // passed over, but the closing steps below still run.
            if (FinishOpen(block) && window) {
                TbxShowWindow(window);
                TbxSelectWindow(window);
            }
            UnicodeString255 name;
            while (running) {
                EngineCallbackBlock step;
                PrepareRequest(&step, nullptr);
                step.long2.SetPointer(reinterpret_cast<void*>(&ObjectEventCallback));
                HostBridge::Call(kSelDialogRunStep, &step);
                GetRequestText(&name, step.NameArea(), kEndingNameMax);
                // Read before ObjectAction, which may turn the page, so EndStep gets the page the
                // event came from.
                int16_t page = GetCurrentPage();
                if (name.GetLength() > 0 && name.GetCharAt(1) != u'+') ObjectAction(&name, page);
                // A step that ended asks the hook even when a hook already
                // ended the run (Accept or Cancel): the hook may still refuse.
                // The engine's own run reports an accepted end in the
                // accepted flag alone (its second flag is the cancel): a
                // step has ended when either flag is set.
                if (step.flagB || step.flagA) EndStep(&name, page, step.flagA != 0);
                EndUpdate();
            }
            if (cancelled) DialogCancelled();
        }
        if (value != 0) {
            PrepareRequest(&block, nullptr);
            block.long1.Set(value);
            block.long2.Set(kDialogRegistryCode);
            block.flagA = 1;
            HostBridge::Call(kSelDialogWindowRegistry, &block);
        }
        DialogClosing();
    }
    DisposeTableLists();
    window = nullptr;
    nativeWindow = nullptr;
    updateState = kDialogIdle;
    EngineCallbackBlock close;
    PrepareRequest(&close, nullptr);
    // An engine dialog that never opened takes a different release request from one that did.
    HostBridge::Call(opened ? kSelDialogClose : kSelDialogFreeUnopened, &close);
    if (owner) running = owner->HandleMessage(nullptr, -997, 0) ? 1 : 0;
    return cancelled != 0;
}

// True means the dialog is open and CloseWindow will delete this object later; after false the
// object still exists and has not been deleted.
bool FormDialog::OpenModeless(int32_t dataWord, bool asWindow) {
    EngineCallbackBlock block;
    updateState = kDialogPreparing;
    running = PrepareDialog() ? 1 : 0;
    updateState = kDialogIdle;
    if (running) {
        if (windowTypeCode == -1) windowTypeCode = asWindow ? 722 : 0;
        int16_t rect[4];
        OpenRequest(&block, asWindow ? 2 : 0, rect);
        block.handle.Set(0);
        HostBridge::Call(kSelDialogOpen, &block);
        if (block.long1.Get() != 0 && block.result == 0) {
            // The engine has opened the dialog by now, so a refusal releases it with the modeless
            // close request, not with the one for an unopened dialog used at the end.
            if (!FinishOpen(block)) {
                DisposeTableLists();
                PrepareRequest(&block, nullptr);
                HostBridge::Call(kSelDialogCloseModeless, &block);
                window = nullptr;
                nativeWindow = nullptr;
                updateState = kDialogIdle;
                return false;
            }
            if (window) {
                TbxShowWindow(window);
                TbxSelectWindow(window);
            }
            PrepareRequest(&block, nullptr);
            // From here on events arrive through WindowEventCallback instead of a loop.
            block.long2.SetPointer(reinterpret_cast<void*>(&WindowEventCallback));
            block.long3.Set(kDialogRegistryCode);
            block.long4 = dataWord;
            HostBridge::Call(kSelDialogAttachModeless, &block);
            return true;
        }
    }
    DisposeTableLists();
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogFreeUnopened, &block);
    running = 0;
    return false;
}

// Both notices go out while the object and the engine dialog still exist. The object deletes
// itself last, so it must have been made with new and must not be touched afterwards.
void FormDialog::CloseWindow() {
    DialogClosing();
    WindowClosing();
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogCloseModeless, &block);
    delete this;
}

// The engine ends the run with the name "+", which no action hook sees.
void FormDialog::EndRun(bool accepted) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    block.handle.SetPointer(reinterpret_cast<const void*>(dialogReference));
    block.long1.Set(accepted ? 1 : 0);
    HostBridge::Call(kSelDialogEnd, &block);
    // Ends the modal loop after the current step, unless EndStep sets it again because a hook
    // refuses.
    running = 0;
    cancelled = accepted ? 0 : 1;
}

void FormDialog::Accept() { EndRun(true); }

void FormDialog::Cancel() { EndRun(false); }

// Nested begins collapse into one, since the state no longer equals kDialogOpen after the first;
// one EndUpdate then ends them together.
void FormDialog::BeginUpdate() {
    if (updateState != kDialogOpen) return;
    updateState = kDialogInBatch;
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogBeginUpdate, &block);
}

// May be called with no batch open. The test leans on the order of the state values: those below
// kDialogInBatch have nothing to end.
void FormDialog::EndUpdate() {
    if (updateState < kDialogInBatch) return;
    updateState = kDialogOpen;
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogEndUpdate, &block);
}

void FormDialog::AddHostedPane(Pane* pane) {
    if (pane) hostedPanes->AddLastValue(reinterpret_cast<intptr_t>(pane));
}

// Takes only the pointer out of the list; HostedAreaCallback deletes the pane itself afterwards.
void FormDialog::RemoveHostedPane(Pane* pane) {
    if (pane) hostedPanes->Remove(&pane, true);
}

int16_t FormDialog::GetCurrentPage() {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogCurrentPage, &block);
    return int16_t(block.long2.Get());
}

void FormDialog::GotoPage(int16_t page) {
    DialogCall(kSelDialogGotoPage, page);
}

void FormDialog::SetEngineReference(int32_t value) {
    DialogCall(kSelDialogSetReference, value);
}

int32_t FormDialog::GetEngineReference() {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogGetReference, &block);
    return block.long2.Get();
}

// Asks the engine for the number kept by SetEngineReference and looks it up, so a dialog whose
// object is gone gives null instead of a stale pointer.
FormDialog* FormDialog::FromEngineDialog(intptr_t reference) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.SetPointer(reinterpret_cast<const void*>(reference));
    HostBridge::Call(kSelDialogGetReference, &block);
    return LiveDialogNumbered(block.long2.Get());
}

void FormDialog::SetTimeout(int32_t ticks, int32_t startTick) {
    DialogCall(kSelDialogTimeout, ticks, startTick);
}

void FormDialog::SetFixedWidth(uint8_t flag) {
    DialogCall(kSelDialogFixedWidth, flag);
}

void FormDialog::SetFixedHeight(uint8_t flag) {
    DialogCall(kSelDialogFixedHeight, flag);
}

void FormDialog::GetSizeLimits(int32_t* minimumWidth, int32_t* maximumWidth, int32_t* minimumHeight,
                               int32_t* maximumHeight) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    if (dialogReference != 0) HostBridge::Call(kSelDialogSizeLimits, &block);
    *minimumWidth = block.long1.Get();
    *maximumWidth = block.long2.Get();
    *minimumHeight = block.long3.Get();
    *maximumHeight = block.long4;
}

// --- Window ---

void FormDialog::SetWindowType(int32_t type, bool flagA, bool flagB, uint8_t option) {
    // The type is read when the dialog opens, so a change after that would have no effect.
    if (window) return;
    windowOption = option;
    switch (type) {
    case 1: windowTypeCode = 1; break;
    case 2: windowTypeCode = 5; break;
    case 3: windowTypeCode = 2; break;
    case 4: windowTypeCode = 3; break;
    // Type 5 gives 4 with no flags, 0 with flagA, 12 with flagB and 8 with both.
    case 5: windowTypeCode = flagA ? (flagB ? 8 : 0) : (flagB ? 12 : 4); break;
    case 6:
    // Here flagA adds 4 and flagB adds 8, so both together give 734.
    case 7: windowTypeCode = int16_t((flagA ? 726 : 722) + (flagB ? 8 : 0)); break;
    default: break;
    }
}

// Before opening only the stored title changes, and OpenRequest sends it with a limit of 80; an
// open window takes up to 255.
void FormDialog::SetTitle(StringObject* text) {
    title->CopyFrom(text);
    if (!window) return;
    uint8_t pascal[256];
    PutRequestText(pascal, title, 255);
    TbxSetWTitle(window, pascal);
}

void FormDialog::SetWindowBounds(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight) {
    if (window) {
        TbxMoveWindow(window, int16_t(newX), int16_t(newY), false);
        TbxSizeWindow(window, int16_t(newWidth), int16_t(newHeight), true);
        return;
    }
    x = newX, y = newY, width = newWidth, height = newHeight;
}

// Measures the client area in screen coordinates and stores the result, so calling it also updates
// the fields. Before opening it returns the requested bounds.
void FormDialog::GetWindowBounds(int32_t* outX, int32_t* outY, int32_t* outWidth, int32_t* outHeight) {
    if (window && nativeWindow) {
        win32::POINT origin{0, 0};
        win32::ClientToScreen(nativeWindow, &origin);
        win32::RECT client{};
        win32::GetClientRect(nativeWindow, &client);
        x = origin.x, y = origin.y;
        width = client.right - client.left, height = client.bottom - client.top;
    }
    *outX = x, *outY = y, *outWidth = width, *outHeight = height;
}

void FormDialog::GetWindowSize(int32_t* outWidth, int32_t* outHeight) {
    if (!window) return;
    *outWidth = window->portRect.right - window->portRect.left;
    *outHeight = window->portRect.bottom - window->portRect.top;
}

void FormDialog::SetWindowSize(int32_t newWidth, int32_t newHeight) {
    if (window) DialogCall(kSelDialogWindowSize, newWidth, newHeight);
}

void FormDialog::SetWindowVisible(bool flag) {
    if (!window) return;
    if (flag) TbxShowWindow(window);
    else TbxHideWindow(window);
    hidden = flag ? 0 : 1;
}

void FormDialog::BringToFront() {
    if (IsOpen() && !hidden && window) TbxSelectWindow(window);
}

// --- Commands, keys and menus ---

void FormDialog::LoadCommands(ResourceFile* file, int16_t id) { commands->Load(file, id); }

Command* FormDialog::AddCommand(int32_t id, StringObject* text) { return commands->CreateCommand(id, text); }

void FormDialog::RemoveCommand(int32_t id) { commands->DeleteCommand(id); }

Command* FormDialog::GetCommandAt(int32_t id) { return commands->GetCommand(id); }

void FormDialog::LoadKeyBindings(ResourceFile* file, int16_t id) { ::LoadKeyBindings(keyBindings, file, id); }

KeyBinding* FormDialog::FindKeyBinding(int32_t commandId) {
    for (LinkedList::Cell* cell = keyBindings->FirstCell(); cell; cell = cell->next) {
        auto* binding = reinterpret_cast<KeyBinding*>(cell->item);
        if (binding && binding->commandId == commandId) return binding;
    }
    return nullptr;
}

int32_t FormDialog::PopUpMenu(ResourceFile* file, int16_t menuId, int32_t h, int32_t v, StringObject* objectName,
                              bool small) {
    auto* port = new MemoryPort();
    auto* menu = new ResourceMenu(this, file, menuId, port);
    delete port;
    int32_t answer = TrackMenuAt(menu, h, v, objectName, small);
    delete menu;
    return answer;
}

// The offsets h and v count from the window's client origin or, with an object name, from that
// object's corner: window at 200,150, object at 30,40 and offset 5,6 track the menu at 235,196.
int32_t FormDialog::TrackMenuAt(Menu* menu, int32_t h, int32_t v, StringObject* objectName, bool small) {
    int32_t left = 0, top = 0, ignoredWidth = 0, ignoredHeight = 0;
    GetWindowBounds(&left, &top, &ignoredWidth, &ignoredHeight);
    if (objectName) {
        EngineCallbackBlock block;
        PrepareRequest(&block, objectName);
        Rect rect{0, 0, 0, 0};
        block.long2.SetPointer(&rect);
        HostBridge::Call(kSelDialogObjectRect, &block);
        left += rect.left;
        top += rect.top;
    }
    menu->SetSmall(small);
    return menu->TrackPopup(left + h, top + v);
}

// --- Engine callbacks ---

void FormDialog::HandleEvent20(StringObject* name, int16_t page) {
    // ObjectAction also runs from the modal loop and from WindowEventCallback; the flag is set
    // just for this path, so the action can tell them apart.
    inChange = true;
    ObjectAction(name, page);
    inChange = false;
}

// Turns the event position into an offset within the object: where.h 130 with the object's left
// edge at 100 gives 30. Without an event both offsets are 0.
void FormDialog::ObjectOffset(StringObject* name, const ToolboxEvent* event, int32_t* h, int32_t* v) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    int32_t n = name->CopyCharacters(block.NameArea(), 40, kMacKind);
    block.NameArea()[n] = 0;
    Rect rect{0, 0, 0, 0};
    block.long2.SetPointer(&rect);
    HostBridge::Call(kSelDialogObjectRect, &block);
    *h = event ? event->where.h - rect.left : 0;
    *v = event ? event->where.v - rect.top : 0;
}

void FormDialog::DispatchDragEvent(StringObject* name, int16_t page, bool drop) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogDragInfo, &block);
    UnicodeString255 target, sourceName;
    GetRequestText(&target, block.NameArea(), kNameAreaTextMax);
    GetRequestText(&sourceName, block.text, kRequestTextMax);
    uint32_t point = uint32_t(block.long2.Get());
    // The low half is v and the high half is h, each signed: 0x0064FFF6 gives h 100 and v -10.
    int32_t v = int16_t(point & 0xFFFF), h = int16_t(point >> 16);
    int32_t word280 = block.long3.Get(), word304 = block.longValue.Get();
    int32_t sourceReference = block.long4;
    // The page wanted is that of the source dialog, so this request is addressed to its reference
    // and not to this dialog.
    EngineCallbackBlock pageQuery = NewRequestBlock();
    pageQuery.long1.Set(sourceReference);
    HostBridge::Call(kSelDialogCurrentPage, &pageQuery);
    auto sourcePage = int16_t(pageQuery.long2.Get());
    (void)name;
    if (drop)
        HandleDropEvent16(&target, page, h, v, word280, sourceReference, sourcePage, &sourceName, word304);
    else
        HandleDragEvent21(&target, page, h, v, word280, sourceReference, sourcePage, &sourceName, word304);
}

void FormDialog::DispatchObjectEvent(const ToolboxEvent* event, StringObject* name, int32_t code) {
    int16_t page = GetCurrentPage();
    uint16_t modifiers = event ? event->modifiers : 0;
    // In the Toolbox modifiers bit 8 is command, 11 option and 12 control; 0x0900 means command
    // and option.
    bool control = (modifiers >> 12) & 1, command = (modifiers >> 8) & 1, option = (modifiers >> 11) & 1;
    int32_t h = 0, v = 0;
    // Only the low byte picks the event, so 0x0111 is handled as 17.
    switch (code & 0xFF) {
    case 4:
        ObjectOffset(name, event, &h, &v);
        HandleClickEvent4(name, page, h, v, control, command, option);
        break;
    case 25:
        ObjectOffset(name, event, &h, &v);
        HandleClickEvent25(name, page, h, v, control, command, option);
        break;
    case 13:
        ObjectOffset(name, event, &h, &v);
        HandleClickEvent13(name, page, h, v);
        break;
    case 10: HandleEvent10(); break;
    case 11: HandleEvent11(); break;
    case 12: HandleEvent12(); break;
    case 14: HandleEvent14(name, page); break;
    case 15: HandleEvent15(name, page); break;
    case 16: DispatchDragEvent(name, page, true); break;
    case 21: DispatchDragEvent(name, page, false); break;
    case 17:
    case 28: {
        if (!event) break;
        // Lives only for the handler call, so a handler that wants to keep the key must copy it.
        auto* binding = new KeyBinding(*event);
        if ((code & 0xFF) == 17) HandleKeyEvent17(name, page, binding);
        else HandleKeyEvent28(name, page, binding);
        delete binding;
        break;
    }
    case 18: {
        uint32_t message = event ? event->message : 0;
        if (message == 0) break;
        // The menu number is in the high half and the item in the low half: 0x00810003 is item 3
        // of menu 129.
        int32_t menu = int32_t(message >> 16), item = int32_t(message & 0xFFFF);
        if (menu != kFormDialogMenu) {
            HandleMenuChoice(menu, item);
            break;
        }
        switch (item) {
        case 1: HandleMenuItem1(); break;
        case 3: HandleMenuItem3(); break;
        case 4: HandleMenuItem4(); break;
        case 5: HandleMenuItem5(); break;
        case 6: HandleMenuItem6(); break;
        case 7: HandleMenuItem7(); break;
        default: break;
        }
        break;
    }
    case 20: HandleEvent20(name, page); break;
    case 27: HandleEvent27(page); break;
    case 29: HandleEvent29(page); break;
    default: break;
    }
}

void FormDialog::ObjectEventCallback(intptr_t reference, const ToolboxEvent* event, const uint8_t* name,
                                     int32_t code, int32_t) {
    FormDialog* dialog = FromEngineDialog(reference);
    if (!dialog) return;
    UnicodeString255 objectName;
    if (name) GetRequestText(&objectName, name, kRequestTextMax);
    // Handlers may switch the drawing port, so the engine gets back the one it had.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    dialog->DispatchObjectEvent(event, &objectName, code);
    TbxSetPort(saved);
    // The dialog is used once more here, so an object event handler must not delete it.
    dialog->EndUpdate();
}

bool FormDialog::WindowEventCallback(intptr_t reference, const ToolboxEvent* event) {
    FormDialog* dialog = FromEngineDialog(reference);
    if (!dialog) return false;
    EngineCallbackBlock block;
    dialog->PrepareRequest(&block, nullptr);
    // Object events that this event causes come back through this callback, nested inside the
    // call.
    block.long2.SetPointer(reinterpret_cast<void*>(&ObjectEventCallback));
    block.long3.SetPointer(event);
    HostBridge::Call(kSelDialogWindowEvent, &block);
    if (block.longValue.Get() == 0) return false;
    // Set after the engine call, so an Accept or Cancel made by a handler during it does not stop
    // the ending test below.
    dialog->running = 1;
    int16_t page = dialog->GetCurrentPage();
    UnicodeString255 name;
    if (block.shortValue != 0) {
        GetRequestText(&name, block.NameArea(), kEndingNameMax);
        if (name.GetLength() > 0 && name.GetCharAt(1) != u'+') {
            dialog->ObjectAction(&name, page);
            dialog->EndUpdate();
        }
    }
    if (dialog->running && block.flagB) {
        dialog->EndStep(&name, page, block.flagA != 0);
        // CloseWindow deletes the dialog, so nothing may use it past this point.
        if (!dialog->running) dialog->CloseWindow();
    }
    return true;
}

// The slot behind areaData holds the pane from one event to the next: it is filled at creation,
// read on later events and set to null at code 17.
int32_t FormDialog::HostedAreaCallback(void** areaData, const uint8_t* name, intptr_t, AreaEventRecord* event,
                                       const Rect* area) {
    if (!event) return 0;
    ToolboxResourceFile* file = GetAppResourceFile();
    if (file) file->BeginUse();
    UnicodeString255 objectName;
    if (name) GetRequestText(&objectName, name, kRequestTextMax);
    // The callback is not told its dialog, so it is found through the window that is the current
    // port.
    auto dialogOfPort = []() -> FormDialog* {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        EngineCallbackBlock block = NewRequestBlock();
        block.long2.SetPointer(port);
        HostBridge::Call(kSelDialogOfWindow, &block);
        return FromEngineDialog(reinterpret_cast<intptr_t>(block.long1.GetPointer()));
    };
    const int16_t code = event->eventCode;
    Pane* pane = areaData ? static_cast<Pane*>(*areaData) : nullptr;
    // Both codes make the pane, but only while the slot is empty, so a repeat does not make a
    // second one.
    if ((code == 16 || code == kAreaBlockEvent) && !pane) {
        if (FormDialog* dialog = dialogOfPort()) {
            // The pane is made over the area, in the dialog's window.
            AreaCreationRecord record;
            record.event = event;
            if (area) {
                record.top = area->top;
                record.left = area->left;
                record.bottom = area->bottom;
                record.right = area->right;
            }
            record.viewPlace = areaData;
            pane = dialog->CreateAreaPane(&objectName, &record);
        }
        if (areaData) *areaData = pane;
    }
    int32_t answer = 0;
    if (pane) {
        answer = HandleHostedAreaEvent(pane, event);
        if (code == 17) {
            FormDialog* dialog = dialogOfPort();
            // Taken out of the dialog's list before deletion, so the list does not keep a dangling
            // pointer.
            if (dialog) dialog->RemoveHostedPane(pane);
            delete pane;
            if (areaData) *areaData = nullptr;
        }
    }
    // Balances BeginUse; new code between the two must not return early.
    if (file) file->EndUse();
    return answer;
}
