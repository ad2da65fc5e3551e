// The host bridge's requests about language processes, events, menus, tips
// and windows. Any of them may let the engine switch processes before it
// returns. A process number 0, where an operation says so, stands for the
// current process, which is asked for first.
#include "framework/foundation/HostBridge.h"

#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/Pane.h"
#include "framework/views/WindowView.h"

#include <cstring>

// --- Processes and scheduling ---

int32_t HostBridge::GetCurrentProcess() {
    // An answer is read from the block only when Call gives 0. A failure gives 0 as well, so a
    // caller cannot take 0 for a real process number.
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelCurrentProcess, &block) == 0 ? block.long1.Get() : 0;
}

// The shared body for requests whose one argument is a process number. It passes the number on
// unchanged, so a caller that wants 0 to mean the current process must replace it first. The
// result is the engine's own code, 0 for success.
int16_t HostBridge::ProcessRequest(int16_t selector, int32_t process) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(process);
    return Call(selector, &block);
}

int16_t HostBridge::DelayProcess(int32_t ticks, int32_t process) {
    // The current process is found through a request with its own block, so this line makes an
    // extra engine call. If that call fails, process stays 0 and goes on to the engine as 0.
    if (process == 0) process = GetCurrentProcess();
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(process);
    // The ticks go second in the block although they are the first parameter.
    block.long2.Set(ticks);
    return Call(kSelDelayProcess, &block);
}

int16_t HostBridge::PauseProcess(int32_t process) {
    // A 0 is not replaced here as it is in ResumeProcess and DelayProcess; the engine gets it as
    // given.
    return ProcessRequest(kSelPauseProcess, process);
}

int16_t HostBridge::ResumeProcess(int32_t process) {
    if (process == 0) process = GetCurrentProcess();
    return ProcessRequest(kSelResumeProcess, process);
}

int16_t HostBridge::BringProcessToFront(int32_t process) {
    if (process == 0) process = GetCurrentProcess();
    return ProcessRequest(kSelBringProcessToFront, process);
}

int16_t HostBridge::YieldTime(int32_t count) {
    EngineCallbackBlock block = NewRequestBlock();
    // A count of 0 or less makes one plain yield. A positive count sends the other selector that
    // many times, so 3 makes three calls, and the result is that of the last one.
    if (count < 1) return Call(kSelYield, &block);
    int16_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The engine writes its answers into the block it is given, so every round starts from a
        // new one.
        block = NewRequestBlock();
        result = Call(kSelYieldIfElapsed, &block);
    }
    return result;
}

int32_t HostBridge::NewProcess(FrameworkProcessRoutine routine, StringObject* name,
                               int32_t stackSize, bool local) {
    EngineCallbackBlock block = NewRequestBlock();
    // The routine travels as a plain address in the handle field, which the engine's block uses
    // for pointers as well as handles.
    block.handle.SetPointer(reinterpret_cast<void*>(routine));
    // The stack size is sent negated: 65536 goes as -65536. Callers pass the positive size.
    block.long3.Set(-stackSize);
    // A local process's name begins with "$"; the name area holds 80 characters.
    UnicodeString255 text;
    // The prefix must go in before the name. It counts toward the area's 80 characters, so a local
    // name has 79 left. With no name at all, a local process is sent as "$" alone.
    if (local) text.AppendUnicodeChar(u'$');
    if (name) text.Append(name);
    PutRequestText(block.alphaValue, &text, kAlphaValueMax);
    // The new process's number, or 0 when the engine refused.
    return Call(kSelNewProcess, &block) == 0 ? block.long1.Get() : 0;
}

void HostBridge::EndCurrentProcess() {
    EngineCallbackBlock block = NewRequestBlock();
    Call(kSelEndCurrentProcess, &block);
}

// True means that this call took the printer. False with *isCurrent set means the current process
// held it already; false with it clear means that the request failed or, without waiting, that
// another process holds it. isCurrent must not be null, as it is written first.
bool HostBridge::AcquirePrinter(bool wait, bool* isCurrent) {
    *isCurrent = false;
    // Asked for before the printer request, so that the holder the engine names can be compared
    // with it below.
    int32_t current = GetCurrentProcess();
    EngineCallbackBlock block = NewRequestBlock();
    if (Call(wait ? kSelAcquirePrinter : kSelTakeFreePrinter, &block) != 0) return false;
    int32_t holder = block.long1.Get();
    if (wait) {
        // The printer is the current process's now; it took it unless it
        // held it already.
        *isCurrent = holder == current;
        return !*isCurrent;
    }
    // Without waiting, a holder of 0 means the printer was free and is now taken. With current
    // process 5, a holder of 5 gives false and *isCurrent true; a holder of 7 gives false for
    // both.
    if (holder == 0) return true;
    *isCurrent = holder == current;
    return false;
}

void HostBridge::ReleasePrinter() {
    // The result of the call is dropped, so the caller does not learn of a failed release.
    EngineCallbackBlock block = NewRequestBlock();
    Call(kSelReleasePrinter, &block);
}

int32_t HostBridge::GetProcessLink() {
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelProcessLink, &block) == 0 ? block.long1.Get() : 0;
}

int32_t HostBridge::GetStackSpace(int32_t a) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(a);
    // The answer comes back in long2, not in long1 where the argument went.
    return Call(kSelStackSpace, &block) == 0 ? block.long2.Get() : 0;
}

int16_t HostBridge::Request523() {
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelRequest523, &block) == 0 ? block.tableNumber : int16_t(0);
}

int32_t HostBridge::Request426() {
    EngineCallbackBlock block = NewRequestBlock();
    // long4 is a plain number in the block, read and set directly, while long1 to long3 go through
    // Get and Set.
    return Call(kSelRequest426, &block) == 0 ? block.long4 : 0;
}

void HostBridge::PatchEventTraps() {
    // Like the three requests after it, this one carries no arguments and drops the engine's
    // result, so a refusal goes unseen by the caller.
    EngineCallbackBlock block = NewRequestBlock();
    Call(kSelPatchEventTraps, &block);
}

void HostBridge::UnpatchEventTraps() {
    EngineCallbackBlock block = NewRequestBlock();
    Call(kSelUnpatchEventTraps, &block);
}

void HostBridge::InstallToolboxPatch() {
    EngineCallbackBlock block = NewRequestBlock();
    Call(kSelInstallToolboxPatch, &block);
}

void HostBridge::RemoveToolboxPatch() {
    EngineCallbackBlock block = NewRequestBlock();
    Call(kSelRemoveToolboxPatch, &block);
}

// --- Events, menus and tips ---

void HostBridge::ShowToolTip(StringObject* text, const int16_t screenRect[4],
                             const int32_t* point) {
    EngineCallbackBlock block = NewRequestBlock();
    // The rectangle goes by address, not by content, so the caller's array must stay alive until
    // the call returns.
    block.long1.SetPointer(screenRect);
    PutRequestText(block.alphaValue, text, kAlphaValueMax);
    if (point) {
        // The tag in long2 tells the engine that a point follows in long3 and long4, horizontal
        // first. Without a point none of the three is set here.
        block.long2.Set(int32_t(MakeFourCharCode("WHER")));
        block.long3.Set(point[0]);
        block.long4 = point[1];
    }
    Call(kSelShowToolTip, &block);
}

void HostBridge::ShowToolTip(StringObject* text, Pane* pane, const PointShape* point) {
    if (!pane) return;
    int32_t h, v;
    // A pane at h 100, v 50 that is 80 wide and 20 high gives the rectangle 50, 100, 70, 180. The
    // sides are cut to 16 bits, while the point below keeps 32.
    pane->GetScreenLocation(&h, &v);
    // Top, left, bottom, right, as the engine reads a rectangle.
    const int16_t rect[4] = {int16_t(v), int16_t(h), int16_t(v + pane->height), int16_t(h + pane->width)};
    if (!point) {
        ShowToolTip(text, rect, nullptr);
        return;
    }
    // The point is relative to the pane's top left corner, so 5, 3 in the pane above becomes 105,
    // 53. The order is horizontal first, the reverse of the rectangle's.
    const int32_t where[2] = {h + point->x, v + point->y};
    ShowToolTip(text, rect, where);
}

int32_t HostBridge::SendVariableName(StringObject* name, int32_t kind) {
    // One length byte and at most 31 characters, the limit SplitVariableName keeps to.
    uint8_t bare[32];
    int32_t scope = SplitVariableName(bare, name, kind);
    // A local variable is not sent at all; the caller gets scope 0 and must deal with the name
    // itself.
    if (kind == 10 && scope == 0) return scope;
    EngineCallbackBlock block = NewRequestBlock();
    std::memcpy(block.text, bare, size_t(bare[0]) + 1);
    // The 1 marks an interprocess variable. The kind is tested too because for other kinds
    // SplitVariableName returns the kind as the scope: a kind of 2 would otherwise look like an
    // interprocess name.
    block.long1.Set(kind == 10 && scope == 2 ? 1 : 0);
    Call(kSelSendVariableName, &block);
    return scope;
}

void HostBridge::SetEditMenuState(int32_t flags, StringObject* first, StringObject* second) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(flags);
    // The two texts go to separate areas of the block, each with its own limit, so the second is
    // held to the shorter alpha length.
    PutRequestText(block.text, first, kRequestTextMax);
    PutRequestText(block.alphaValue, second, kAlphaValueMax);
    Call(kSelSetEditMenu, &block);
}

void HostBridge::SetEventMethod(void* method) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetPointer(method);
    Call(kSelSetEventMethod, &block);
}

void HostBridge::SetEventCallbackData(void* data) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetPointer(data);
    Call(kSelSetEventCallbackData, &block);
}

void* HostBridge::GetEventCallbackData() {
    EngineCallbackBlock block = NewRequestBlock();
    // Null stands both for a failed request and for data that was set to null; the caller cannot
    // tell them apart.
    return Call(kSelGetEventCallbackData, &block) == 0 ? block.handle.GetPointer() : nullptr;
}

void HostBridge::MakeDropTarget(Handle description, int32_t key) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(description);
    block.long1.Set(key);
    Call(kSelMakeDropTarget, &block);
}

Handle HostBridge::GetDropEntries(int32_t key) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(key);
    // A failed request gives a null handle, so test for it before use.
    return Call(kSelGetDropEntries, &block) == 0 ? block.handle.GetHandle() : Handle(0);
}

bool HostBridge::ConvertRegionA(const int16_t rect[4], int32_t value, int32_t, int32_t,
                                uint8_t record[kRegionRecordSize]) {
    if (!rect) return false;
    // The engine reads a rectangle's sides from the four longs (top, left,
    // bottom, right) and the area's data from the long value; the caller's
    // bounds have no room left and the engine has no use for them.
    EngineCallbackBlock block = NewRequestBlock();
    // ConvertRegionB sends the same selector with a tag in this field; the 0 here marks the
    // rectangle form, whose sides follow in the longs.
    block.handle.Set(0);
    block.long1.Set(rect[0]);
    block.long2.Set(rect[1]);
    block.long3.Set(rect[2]);
    block.long4 = rect[3];
    block.longValue.Set(value);
    if (Call(kSelConvertRegion, &block) != 0) return false;
    // The engine answers its record's address in place of the top side.
    const void* answer = block.long1.GetPointer();
    // If long1 still holds the top side, the engine left no address: a top of 40 would read as
    // address 40 and must not be followed. A top of 0 left in place is caught by the null test.
    if (!answer || reinterpret_cast<intptr_t>(answer) == intptr_t(rect[0])) return false;
    std::memcpy(record, answer, kRegionRecordSize);
    return true;
}

bool HostBridge::ConvertRegionB(RegionShape* region, int32_t value, int32_t bounds1, int32_t bounds2,
                                uint8_t record[kRegionRecordSize]) {
    if (!region) return false;
    EngineCallbackBlock block = NewRequestBlock();
    // The tag tells the engine that long1 holds a region and not the top of a rectangle.
    block.handle.Set(int32_t(MakeFourCharCode("HRGN")));
    // The region goes as a whole pointer; the engine copies it, so it is
    // deleted here once the call is over.
    win32::HRGN given = region->DetachRegion(true);
    block.long1.SetPointer(given);
    block.long2.Set(value);
    block.long3.Set(bounds1);
    block.long4 = bounds2;
    block.longValue.Set(value);
    // The outcome is kept and not acted on at once, so that the region is deleted whether or not
    // the engine answered.
    const bool answered = Call(kSelConvertRegion, &block) == 0;
    const void* answer = block.long1.GetPointer();
    // After this only the region's old address is used, in the comparison below; the region itself
    // is gone.
    if (given) win32::DeleteObject(given);
    // The engine answers its record's address in place of the region.
    if (!answered || !answer || answer == static_cast<const void*>(given)) return false;
    // The record belongs to the engine, so its bytes are copied into the caller's buffer, which
    // must hold kRegionRecordSize bytes.
    std::memcpy(record, answer, kRegionRecordSize);
    return true;
}

// The common body of Request100, Request101 and Request127: the name goes in the text area, the
// number in long1, and true means that the engine returned 0.
bool HostBridge::UnsupportedRequest(int16_t selector, StringObject* name, int32_t data) {
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, name, kRequestTextMax);
    block.long1.Set(data);
    return Call(selector, &block) == 0;
}

bool HostBridge::Request100(StringObject* name, int32_t data) {
    return UnsupportedRequest(kSelRequest100, name, data);
}

bool HostBridge::Request101(StringObject* name, int32_t data) {
    return UnsupportedRequest(kSelRequest101, name, data);
}

bool HostBridge::Request127(StringObject* name, int32_t data) {
    return UnsupportedRequest(kSelRequest127, name, data);
}

// --- Windows ---

int16_t HostBridge::WindowRequest(int16_t selector, WindowView* view, EngineCallbackBlock* block) {
    // The block comes from the caller, who fills the other fields beforehand and reads the answers
    // afterwards. The handle field is overwritten here, so it cannot carry anything else. A null
    // view sends a null window.
    block->handle.SetPointer(view ? view->GetWindow() : nullptr);
    return Call(selector, block);
}

void HostBridge::SetWindowOwnerProcess(WindowView* view, int32_t process) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(process);
    WindowRequest(kSelSetWindowOwner, view, &block);
}

int32_t HostBridge::GetWindowProcess(WindowView* view) {
    EngineCallbackBlock block = NewRequestBlock();
    return WindowRequest(kSelWindowProcess, view, &block) == 0 ? block.long1.Get() : 0;
}

int32_t HostBridge::GetFrontWindowProcess(bool processWindowsOnly) {
    EngineCallbackBlock block = NewRequestBlock();
    // The same selector as in GetWindowProcess, but with no window, so this flag in long2 is the
    // only argument that narrows the request.
    block.long2.Set(processWindowsOnly ? 1 : 0);
    return WindowRequest(kSelWindowProcess, nullptr, &block) == 0 ? block.long1.Get() : 0;
}

void HostBridge::SetNextWindowKind(int16_t kind) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(kind);
    Call(kSelNextWindowKind, &block);
}

void HostBridge::SetWindowActivatable(WindowView* view, bool flag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.flagA = flag ? 1 : 0;
    WindowRequest(kSelSetWindowActivatable, view, &block);
}

void HostBridge::ActivateProcessWindow(WindowView* view) {
    EngineCallbackBlock block = NewRequestBlock();
    WindowRequest(kSelActivateProcessWindow, view, &block);
}

uint8_t HostBridge::GetWindowFlag1(WindowView* view) {
    EngineCallbackBlock block = NewRequestBlock();
    // A 0 can mean a clear flag or a failed request.
    return WindowRequest(kSelWindowFlag1, view, &block) == 0 ? block.flagA : 0;
}

uint8_t HostBridge::GetWindowFlag2(WindowView* view) {
    EngineCallbackBlock block = NewRequestBlock();
    return WindowRequest(kSelWindowFlag2, view, &block) == 0 ? block.flagA : 0;
}
