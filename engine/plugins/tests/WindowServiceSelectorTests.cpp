// The window and service family of the callback entry, called through the
// entry itself: plug-ins by bundle, the tool bar, the progress and print
// hooks, memory handles, the real size, the web server's port and time-out,
// user and group names.
#include "engine/services/Progress.h"
#include "engine/services/ToolBar.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/tests/PluginHostFixture.h"
#include "engine/util/Runtime.h"
#include "framework/views/DropTarget.h"
#include "engine/db/Users.h"
#include "engine/services/Printing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls PluginCallback with a selector and a zeroed EngineCallbackBlock, then checks the answer in
// the result field, the values written back into the block and the engine state behind them. The
// fixture gives each test a scheduler with one idle process and clears the tool bar, progress,
// process and plug-in host state afterwards. Many tests reuse one block for several calls, so a
// later step depends on what an earlier one set or received. CurrentFormContext and the process's
// window levels lie outside the fixture's clean-up, so the tests that replace them put them back
// themselves.
class WindowServices : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        // The tool bar test counts on no bar being open at the start: with one left over, its
        // first 179 would close the bar instead of opening it.
        ResetToolBarState();
    }
    void TearDown() override {
        ResetToolBarState();
        ResetProgressState();
        ClearTestProcesses();
        ResetPluginHostState();
    }
    // Zeroing matters beyond tidiness: fields a test leaves alone read as 0, a null pointer or an
    // empty text, and the refusal cases ("no bounds", "no Windows region") are made by just not
    // setting a field.
    static EngineCallbackBlock Block() {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        return block;
    }
    // The block is passed on as it stands, so fields set for one call are still there for the next
    // unless the callback wrote over them.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
};

// Only the address of this stub and the next matters, as the value handed to 168; the tests never
// call them directly.
bool ProgressHookStub(ToolboxEvent*, void**, const uint8_t*, int32_t*, int32_t*, int32_t*, void*) { return false; }
void PrintHookStub(ToolboxEvent*, GrafPtr*, const uint8_t*, Handle, int16_t, int16_t, int32_t, int32_t, int32_t*) {}

TEST_F(WindowServices, AnUnknownBundleGivesNoPluginAndNoData) {
    EngineCallbackBlock block = Block();
    block.long1.Set(0x7FFF4321);
    // The 9 and the 77 are there to be overwritten: the zeros expected below then come from the
    // call and not from the cleared block.
    block.long2.Set(9);
    block.handle.Set(77);
    EXPECT_EQ(Call(64, &block), 0);
    EXPECT_EQ(block.long2.Get(), 0);
    EXPECT_EQ(block.handle.Get(), 0);
}

TEST_F(WindowServices, TheToolBarTurnsOverAndTellsItsState) {
    // Toolbox strings start with a length byte, so the octal escape \004 counts the four letters
    // after it.
    Handle menu = TbxNewMenu(2500, reinterpret_cast<const uint8_t*>("\004File"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\004Open"));
    TbxInsertMenu(menu, 0);
    EngineCallbackBlock block = Block();
    block.long1.Set(2);
    EXPECT_EQ(Call(179, &block), 0);
    EXPECT_NE(ToolBarWindow(), nullptr);
    EngineCallbackBlock state = Block();
    EXPECT_EQ(Call(178, &state), 0);
    EXPECT_EQ(state.long1.Get(), 1);
    EXPECT_EQ(state.long2.Get(), 30);
    // The same value 2 that opened the bar now closes it, so 2 means turn over, not show.
    block.long1.Set(2);
    EXPECT_EQ(Call(179, &block), 0);
    EXPECT_EQ(ToolBarWindow(), nullptr);
    EXPECT_EQ(Call(178, &state), 0);
    EXPECT_EQ(state.long1.Get(), 0);
    block.long1.Set(5); // nothing
    EXPECT_EQ(Call(179, &block), 0);
    EXPECT_EQ(ToolBarWindow(), nullptr);
    // The menu leaves the bar before it is disposed, so the bar does not keep a dead handle.
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
}

TEST_F(WindowServices, HooksAreRefusedWhileTheirDisplayRuns) {
    EngineCallbackBlock block = Block();
    // A progress window open: the progress hook is refused.
    OpenProgress(reinterpret_cast<const uint8_t*>("\004Work"), 1, 0, 0);
    // For 168, long1 picks the hook (1 for progress, 2 for print) and long2 carries the
    // procedure's address.
    block.long1.Set(1);
    block.long2.SetPointer(reinterpret_cast<void*>(&ProgressHookStub));
    EXPECT_EQ(Call(168, &block), -3);
    CloseProgress();
    // The block is unchanged since the refusal, so closing the progress window is the only reason
    // the answer turns from -3 to 0.
    EXPECT_EQ(Call(168, &block), 0);

    // A print progress running: the print hook is refused.
    gPrintJob.progressDepth = 1;
    block.long1.Set(2);
    block.long2.SetPointer(reinterpret_cast<void*>(&PrintHookStub));
    block.long3.Set(0x12345);
    EXPECT_EQ(Call(168, &block), -3);
    // A refusal must also leave the stored hook alone, not just answer an error.
    EXPECT_EQ(gPrintJob.hookProc, nullptr);
    gPrintJob.progressDepth = 0;
    EXPECT_EQ(Call(168, &block), 0);
    EXPECT_EQ(gPrintJob.hookProc, &PrintHookStub);
    // The hook data keeps only the low 16 bits of long3: 0x12345 less 0x10000 is 0x2345.
    EXPECT_EQ(gPrintJob.hookData, 0x2345);
    // A null address is accepted as a request to take the hook out; long1 is still 2, so it is the
    // print hook that goes.
    block.long2.Set(0); // removed
    EXPECT_EQ(Call(168, &block), 0);
    EXPECT_EQ(gPrintJob.hookProc, nullptr);

    // These kinds lie outside 1 and 2. They answer -2, which a caller can tell from the -3 of a
    // display that is running.
    for (int kind : {0, 3, -1}) {
        block.long1.Set(kind);
        EXPECT_EQ(Call(168, &block), -2) << kind;
    }
}

// Selector 434 takes the operation in long1: 1 makes a handle of long2 bytes, 3 resizes it, 4
// tells its size, 5 locks it and gives its address, 6 unlocks it and 2 frees it. The handle stays
// in the block between the calls, so the steps must run in this order, with freeing last.
TEST_F(WindowServices, MemoryHandlesByKind) {
    EngineCallbackBlock block = Block();
    block.long1.Set(1);
    block.long2.Set(10);
    ASSERT_EQ(Call(434, &block), 0);
    Handle h = block.handle.GetHandle();
    ASSERT_TRUE(TbxIsValidHandle(h));
    EXPECT_EQ(TbxGetHandleSize(h), 10);
    block.long1.Set(3);
    block.long2.Set(40);
    EXPECT_EQ(Call(434, &block), 0);
    block.long1.Set(4);
    // Clears the 40 left from resizing, so the 40 read back must be the size the call found.
    block.long2.Set(0);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_EQ(block.long2.Get(), 40);
    block.long1.Set(5);
    EXPECT_EQ(Call(434, &block), 0);
    // Compared with the handle's address now, not one remembered from before, because resizing may
    // have moved the data.
    EXPECT_EQ(block.long3.GetPointer(), static_cast<void*>(TbxDeref(h)));
    // The address is only good while the block stays put, which is why asking for it also locks
    // the handle.
    EXPECT_NE(TbxHGetState(h) & kHandleLockedBit, 0);
    block.long1.Set(6);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_EQ(TbxHGetState(h) & kHandleLockedBit, 0);
    block.long1.Set(2);
    EXPECT_EQ(Call(434, &block), 0);
    EXPECT_FALSE(TbxIsValidHandle(h));

    // No handle: the address is 0 and resizing reports it.
    EngineCallbackBlock none = Block();
    none.long1.Set(5);
    // A non-zero start value shows that the null address is written and not just left over.
    none.long3.Set(99);
    EXPECT_EQ(Call(434, &none), 0);
    EXPECT_EQ(none.long3.GetPointer(), nullptr);
    none.long1.Set(3);
    EXPECT_EQ(Call(434, &none), nilHandleErr);
}

TEST_F(WindowServices, RealSizeAndRefusedCode) {
    // The size column is what shortValue holds after the call, and it is checked for refused codes
    // too.
    struct Case {
        FourCharCode code;
        int16_t result, size;
    };
    for (const Case& c : {Case{MakeFourCharCode("real"), 0, 8}, Case{MakeFourCharCode("reel"), 0, 8},
                          Case{MakeFourCharCode("pass"), -9941, 0}, Case{MakeFourCharCode("doub"), -9941, 5}}) {
        EngineCallbackBlock block = Block();
        // The 5 shows what a refusal does to the size: 'pass' sets it to 0, while 'doub' leaves
        // the 5 in place. Both accepted codes replace it with 8.
        block.shortValue = 5;
        block.longValue.Set(int32_t(c.code));
        EXPECT_EQ(Call(153, &block), c.result) << c.code;
        EXPECT_EQ(block.shortValue, c.size) << c.code;
    }
    // The engine's 'ORTh' code hook is never run.
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(77, &block), -1);
}

// For 177, -1 in long1 only asks: long1 then tells whether a time-out is set and long2 gives its
// seconds. The values 90 and 0 set it. As the answer lands in long1, the field must be filled
// again before each call.
TEST_F(WindowServices, WebTimeOutInSeconds) {
    ProcessRecord* process = CurrentProcessRecord();
    ASSERT_NE(process, nullptr);
    EngineCallbackBlock block = Block();
    block.long1.Set(-1);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(block.long1.Get(), 0);
    EXPECT_EQ(block.long2.Get(), 0);
    block.long1.Set(90);
    EXPECT_EQ(Call(177, &block), 0);
    // The record keeps ticks, 60 to the second, so 90 seconds are stored as 5400.
    EXPECT_EQ(process->webRequest.WebTimeoutTicks, 90 * 60);
    block.long1.Set(-1);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(block.long1.Get(), 1);
    // Reading converts back: 5400 ticks divided by 60 are the 90 seconds that were set.
    EXPECT_EQ(block.long2.Get(), 90);
    block.long1.Set(0);
    EXPECT_EQ(Call(177, &block), 0);
    EXPECT_EQ(process->webRequest.WebTimeoutTicks, 0);
}

TEST_F(WindowServices, UserAndGroupNamesOfBothTables) {
    UserGroupTables& tables = GetUserGroupTables();
    // Builds a user record by hand: 112 zeroed bytes with the name's length at offset 4 and its
    // letters from offset 5, with no terminating zero needed.
    auto user = [](const char* name) {
        Handle h = TbxNewHandleClear(112);
        TbxDeref(h)[4] = uint8_t(std::strlen(name));
        std::memcpy(TbxDeref(h) + 5, name, std::strlen(name));
        return h;
    };
    tables.users = {user("Ann"), user("Bo")};
    tables.secondUsers = {user("Cy")};
    EngineCallbackBlock block = Block();
    ASSERT_EQ(Call(112, &block), 0);
    Handle names = block.handle.GetHandle();
    // Both tables come in one handle with a 32-byte slot for each name, so two users and one
    // second user take 96 bytes.
    ASSERT_EQ(TbxGetHandleSize(names), 3 * 32);
    EXPECT_EQ(block.long1.Get(), 2);
    EXPECT_EQ(block.long2.Get(), 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(names));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]), "Ann");
    // Slot k starts at 32 * k. The second table follows the first directly, so its first name is
    // slot 2: the length at byte 64, the letters from byte 65.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 65), bytes[64]), "Cy");
    // The list of names belongs to the caller, who disposes it.
    TbxDisposeHandle(names);
    ClearUserGroupTables();
}

TEST_F(WindowServices, APluginWindowBecomesTheCurrentPort) {
    // The order is top, left, bottom, right, so the width checked below is 260 - 60 = 200.
    Rect bounds{50, 60, 150, 260};
    EngineCallbackBlock block = Block();
    // The block holds just the address of the rectangle, which must therefore outlive the call.
    block.long1.SetPointer(&bounds);
    block.long3.Set(1);
    block.long4.Set(77);
    block.text[0] = 4;
    std::memcpy(block.text + 1, "Area", 4);
    ASSERT_EQ(Call(379, &block), 0);
    auto* window = static_cast<WindowPtr>(block.handle.GetPointer());
    ASSERT_NE(window, nullptr);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    EXPECT_EQ(port, window);
    EXPECT_EQ(window->portRect.right - window->portRect.left, 200);
    EXPECT_EQ(TbxGetWRefCon(window), 77);
    // 161 gives the current port's native window and its device context.
    EngineCallbackBlock native = Block();
    // 161 is given no window; it works on the current port, so it has to follow the 379 that made
    // the new window the port.
    ASSERT_EQ(Call(161, &native), 0);
    EXPECT_EQ(native.handle.GetPointer(), TbxGetWindowHWND(window));
    // Two nulls would also compare equal, so the handle is checked for being there as well; the
    // same goes for the device context.
    EXPECT_NE(native.handle.GetPointer(), nullptr);
    EXPECT_EQ(native.long1.GetPointer(), TbxGetPortHDC(window));
    EXPECT_NE(native.long1.GetPointer(), nullptr);
    TbxDisposeWindow(window);
    EngineCallbackBlock none = Block();
    EXPECT_EQ(Call(379, &none), -1) << "no bounds";
}

// A drop description of version 1 (native byte order) with one kind per
// name, offered and accepted, in a handle.
Handle DropDescription(std::initializer_list<const char*> names, uint16_t version = 1) {
    // The vector starts as zeros, so only non-zero fields are written: the version at offset 0,
    // the count at 22 and again at 24, then one fixed-size entry for each name. The caller owns
    // the handle returned.
    std::vector<uint8_t> bytes(size_t(kDropHeaderSize) + size_t(kDropEntrySize) * names.size(), 0);
    const auto count = uint16_t(names.size());
    std::memcpy(bytes.data(), &version, 2);
    std::memcpy(bytes.data() + 22, &count, 2);
    std::memcpy(bytes.data() + 24, &count, 2);
    uint8_t* entry = bytes.data() + kDropHeaderSize;
    for (const char* name : names) {
        entry[0] = entry[1] = 1;
        const auto length = uint16_t(std::strlen(name));
        std::memcpy(entry + 2, &length, 2);
        // Each letter takes two bytes, of which only the low one is written; the high one stays 0.
        // For "TEXT" the length is 4 and the letters go to entry offsets 4, 6, 8 and 10.
        for (uint16_t i = 0; i < length; ++i) entry[4 + 2 * i] = uint8_t(name[i]);
        entry += kDropEntrySize;
    }
    Handle description = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(description), bytes.data(), bytes.size());
    return description;
}

// 524 replaces the entries of an external window's drop target, else of the
// current form's plug-in area with the key; 525 gives a copy of them.
TEST_F(WindowServices, DropTargetsOfWindowsAndAreasByKey) {
    ExternalWindowRecord window;
    window.areaKey = 77;
    // The list stores a copy of the record, so later changes to the local one would not reach the
    // host.
    GetPluginHostState().externalWindows.push_back(window);
    Handle area = NewActiveObjectRecord();
    FormObjectAs<ActiveObjectRecord>(area)->kind = kPluginAreaKind;
    // For a plug-in area the private data serves as the key, so 88 finds this one.
    FormObjectAs<ActiveObjectRecord>(area)->privateData = 88;
    FormState form{};
    form.pageObjects = area;
    void* saved = CurrentFormContext;
    CurrentFormContext = &form;
    auto make = [&](int32_t key, Handle description) {
        EngineCallbackBlock block = Block();
        block.long1.Set(key);
        block.handle.SetHandle(description);
        return Call(524, &block);
    };
    // Asks 525 for the entries, reads their count at offset 24 and disposes the copy, which
    // belongs to the caller. It answers -1 when no handle came back, which differs from 0 for a
    // handle with no entries.
    auto count = [&](int32_t key, int16_t* result) {
        EngineCallbackBlock block = Block();
        block.long1.Set(key);
        // Were this value left in place, it would be taken for a handle below; the call must write
        // the field even when it has nothing to give.
        block.handle.Set(1234); // overwritten
        *result = Call(525, &block);
        const Handle entries = block.handle.GetHandle();
        uint16_t n = 0;
        if (entries) std::memcpy(&n, TbxDeref(entries) + 24, 2);
        if (entries) TbxDisposeHandle(entries);
        return entries ? int32_t(n) : -1;
    };
    const Handle two = DropDescription({"TEXT", "PICT"}), one = DropDescription({"FILE"});
    const Handle later = DropDescription({"TEXT"}, 2), cut = DropDescription({"TEXT", "PICT"});
    TbxSetHandleSize(cut, kDropHeaderSize + kDropEntrySize); // counts two, holds one
    int16_t result = 0;
    EXPECT_EQ(count(77, &result), -1) << "no target yet: no entries";
    EXPECT_EQ(result, 0);
    // The rows run in order and build on each other: the two refused descriptions expect 1 entry
    // because the row before them put one there.
    struct Case {
        int32_t key;
        Handle description;
        int16_t answer;
        int32_t entries;
        const char* what;
    } cases[] = {
        {77, two, 0, 2, "the window's target is made with the entries"},
        {77, one, 0, 1, "and they are replaced"},
        {77, later, -1, 1, "another version changes nothing"},
        {77, cut, -1, 1, "nor do entries past the handle's end"},
        {77, 0, 0, 0, "no description empties the entries"},
        {88, two, 0, 2, "the form's plug-in area with the key"},
        {99, one, -1, -1, "nobody has the key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(c.key, c.description), c.answer) << c.what;
        EXPECT_EQ(count(c.key, &result), c.entries) << c.what;
        // A known key answers 0 even with no entries; only the unknown key 99 answers -1.
        EXPECT_EQ(result, c.key == 99 ? -1 : 0) << c.what;
    }
    EXPECT_NE(FormObjectAs<ActiveObjectRecord>(area)->dropTarget, nullptr);
    // The descriptions remain the caller's after 524; "two" was even used for two different
    // targets.
    for (Handle h : {two, one, later, cut}) TbxDisposeHandle(h);
    // The context is put back before the area is disposed and the local form goes out of scope, so
    // it never points at either one afterwards.
    CurrentFormContext = saved;
    DisposeFormObject(area);
}

// 46 redraws the process's main window and the windows of its levels that
// need it: a window with a form through the form, others by an update.
TEST_F(WindowServices, TheProcesssWindowsThatNeedItAreRedrawn) {
    auto window = [](int16_t top) {
        Rect bounds{top, 40, int16_t(top + 100), 240};
        return TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(),
                            true, 0);
    };
    WindowPtr main = window(40), withForm = window(60), calm = window(80);
    FormState form{};
    // The callback works on the current process, so the windows are hung on the record of process
    // 1 while that process is running.
    RunInTestProcess(1, [&] {
        ProcessRecord* record = CurrentProcessRecord();
        record->mainWindow = main;
        Handle levels = TbxNewHandleClear(int32_t(2 * sizeof(WindowLevelEntry)));
        TbxDerefAs<WindowLevelEntry>(levels)[0] = WindowLevelEntry{withForm, 0, 1};
        TbxDerefAs<WindowLevelEntry>(levels)[1] = WindowLevelEntry{calm, 0, 1};
        // The process's own levels are kept aside and come back before the test's handle is
        // disposed, so the record never refers to freed memory.
        Handle savedLevels = record->windowLevels;
        const int16_t savedCount = record->windowLevelCount;
        record->windowLevels = levels;
        record->windowLevelCount = 2;
        RegisterWindow(withForm, 1, 0);
        ExchangeWindowFormContext(withForm, &form);
        // Only these two are given something to redraw; the calm window is a level too, but has no
        // area marked here.
        for (WindowPtr w : {main, withForm}) {
            // TbxInvalRect marks an area of the current port, so the port must be set for each
            // window first.
            TbxSetPort(w);
            const Rect part{0, 0, 10, 10};
            TbxInvalRect(&part);
        }
        EngineCallbackBlock block = Block();
        EXPECT_EQ(Call(46, &block), 0);
        EXPECT_TRUE(TbxEmptyRgn(AsWindowRecord(main)->updateRgn)) << "the main window was updated";
        // The form started zeroed, so the 1 can only have been set during the test.
        EXPECT_EQ(form.updatePending, 1) << "the form's window went to its (inactive) form";
        EXPECT_TRUE(TbxEmptyRgn(AsWindowRecord(calm)->updateRgn));
        // The form is a local variable and must be detached while its window is still registered.
        ExchangeWindowFormContext(withForm, nullptr);
        UnregisterWindow(withForm);
        record->windowLevels = savedLevels;
        record->windowLevelCount = savedCount;
        record->mainWindow = nullptr;
        TbxDisposeHandle(levels);
    });
    for (WindowPtr w : {main, withForm, calm}) TbxDisposeWindow(w);
}

// Names compare in the engine's order: its resource file and tables.
class FormAreaRedraws : public PluginHostTest {};

// 511 redraws a page form's active objects by a wildcard name, 512 those
// whose two numbers are the table and field; a list form is redrawn whole.
TEST_F(FormAreaRedraws, NamedAreasOfTheFormAreRedrawn) {
    Rect bounds{40, 40, 240, 340};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0,
                                    InFrontOfAll(), true, 0);
    // Two areas and a field named alike, one below the other.
    struct Made {
        uint8_t type;
        const char* name;
        // For an area these are the table and field numbers that 512 compares; the field object
        // leaves them unused.
        int16_t words[2];
    } made[] = {{kActiveObjectType, "Area1", {3, 4}}, {kActiveObjectType, "Other", {3, 5}}, {kFieldObjectType, "Area2", {0, 0}}};
    Handle chain = 0, last = 0;
    std::vector<Handle> objects;
    for (size_t k = 0; k < std::size(made); ++k) {
        Handle h = made[k].type == kActiveObjectType ? NewActiveObjectRecord() : NewFieldObjectRecord();
        FormObjectRecord* r = FormObjectOf(h);
        r->name[0] = uint8_t(std::strlen(made[k].name));
        std::memcpy(r->name + 1, made[k].name, r->name[0]);
        // Each object is 30 high and starts 50 below the last: 10 to 40, 60 to 90 and 110 to 140.
        // The gaps keep a redraw of one from covering the middle of another.
        r->rect = Rect{int16_t(10 + 50 * k), 10, int16_t(40 + 50 * k), 100};
        if (made[k].type == kActiveObjectType) {
            FormObjectAs<ActiveObjectRecord>(h)->words[0] = made[k].words[0];
            FormObjectAs<ActiveObjectRecord>(h)->words[1] = made[k].words[1];
        }
        // The first object becomes the head of the chain; each later one is linked behind the one
        // before, so the chain has the order of the table.
        if (last) FormObjectOf(last)->next = h;
        else chain = h;
        last = h;
        objects.push_back(h);
    }
    FormState form{};
    form.window = window;
    form.pageObjects = chain;
    struct Case {
        int16_t selector;
        const char* name;
        int16_t table, field;
        uint8_t listForm;
        std::vector<bool> redrawn; // per object
    } cases[] = {
        {511, "Area@", 0, 0, 0, {true, false, false}}, // the field is no area
        {511, "@", 0, 0, 0, {true, true, false}},
        {512, "", 3, 5, 0, {false, true, false}},
        {512, "", 9, 9, 0, {false, false, false}},
        {511, "Nothing", 0, 0, 1, {true, true, true}}, // a list form: the whole window
    };
    void* saved = CurrentFormContext;
    CurrentFormContext = &form;
    for (const Case& c : cases) {
        form.listForm = c.listForm;
        // Drops what the case before left waiting; otherwise its areas would still count as
        // redrawn here.
        if (Handle pending = GetWindowUpdateRegion(window)) TbxSetEmptyRgn(pending);
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.text[0] = uint8_t(std::strlen(c.name));
        std::memcpy(block.text + 1, c.name, block.text[0]);
        block.tableNumber = c.table;
        block.fieldNumber = c.field;
        PluginCallback(c.selector, &block);
        EXPECT_EQ(block.result, 0);
        // What waits for the window's next update (local coordinates).
        Handle pending = GetWindowUpdateRegion(window);
        for (size_t k = 0; k < objects.size(); ++k) {
            const Rect& r = FormObjectOf(objects[k])->rect;
            // A point is vertical first: the first object, from 10 to 40 and from 10 to 100, is
            // probed at 25, 55.
            const Point middle{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
            EXPECT_EQ(pending && TbxPtInRgn(middle, pending), c.redrawn[k])
                << c.selector << " " << c.name << " object " << k + 1;
        }
    }
    CurrentFormContext = saved;
    for (Handle h : objects) {
        // The link is cut first, so that disposing one object cannot lead on to the next, which
        // the loop disposes itself.
        FormObjectOf(h)->next = 0;
        DisposeFormObject(h);
    }
    // The window was never registered: its pending update goes with it here.
    ReleasePendingUpdateRegion(window);
    TbxDisposeWindow(window);
}

} // namespace

// 180 makes an area of kind 100 with its own region: from a rectangle, a
// toolbox region or a Windows region; without a form or window, none.
TEST_F(WindowServices, RegionAreasFromRectanglesAndRegions) {
    EngineCallbackBlock block = Block();
    block.long1.Set(10);
    EXPECT_EQ(Call(180, &block), -1) << "no form and no external window";
    FormState form{};
    void* saved = CurrentFormContext;
    CurrentFormContext = &form;
    block = Block();
    // With no tag in the handle field, long1 to long4 are read as top, left, bottom and right.
    block.long1.Set(10);
    block.long2.Set(20);
    block.long3.Set(110);
    block.long4 = 220;
    block.longValue.Set(77);
    ASSERT_EQ(Call(180, &block), 0);
    // The area comes back in long1, over the value passed in, so the next request needs a fresh
    // block.
    auto* area = static_cast<PluginRegionArea*>(block.long1.GetPointer());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->kind, 100);
    EXPECT_EQ(area->procedureData, 77);
    EXPECT_EQ(area->bounds.top, 10);
    EXPECT_EQ(area->bounds.right, 220);

    Handle region = TbxNewRgn();
    const Rect box{5, 6, 7, 8};
    TbxRectRgn(region, &box);
    block = Block();
    // The handle field carries a type tag here, not a handle; the region itself travels in long1.
    block.handle.Set(int32_t(MakeFourCharCode("MRGN")));
    block.long1.SetHandle(region);
    ASSERT_EQ(Call(180, &block), 0);
    area = static_cast<PluginRegionArea*>(block.long1.GetPointer());
    EXPECT_EQ(area->bounds.left, 6);
    EXPECT_NE(area->region, region) << "the area owns a copy";
    // The area has its own copy, so the caller still has to dispose the region it passed.
    TbxDisposeRgn(region);

    // Windows takes left, top, right, bottom, unlike the toolbox rectangle, so 1, 2, 30, 40 must
    // give a top of 2 and a right of 30.
    win32::HRGN windows = win32::CreateRectRgn(1, 2, 30, 40);
    block = Block();
    block.handle.Set(int32_t(MakeFourCharCode("HRGN")));
    block.long1.SetPointer(windows);
    ASSERT_EQ(Call(180, &block), 0);
    area = static_cast<PluginRegionArea*>(block.long1.GetPointer());
    EXPECT_EQ(area->bounds.top, 2);
    EXPECT_EQ(area->bounds.right, 30);
    win32::DeleteObject(windows);
    block = Block();
    block.handle.Set(int32_t(MakeFourCharCode("HRGN")));
    EXPECT_EQ(Call(180, &block), -1) << "no Windows region";
    // One area for each of the three accepted calls; the two refusals must add nothing to the
    // list.
    EXPECT_EQ(GetPluginHostState().regionAreas.size(), 3u);
    CurrentFormContext = saved;
}
