#include "engine/services/Alerts.h"
#include "engine/services/Help.h"
#include "engine/services/ClipboardWindow.h"
#include "engine/services/ToolBar.h"
#include "engine/services/MenuBars.h"
#include "engine/services/WindowKinds.h"
#include "engine/services/MainLoop.h"
#include "engine/services/EventLog.h"
#include "platform/toolbox/Pictures.h"

#include "engine/services/ConsoleResponder.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineResources.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/MainWindow.h"
#include "engine/services/EngineQuit.h"
#include "engine/services/EngineSettings.h"
#include "engine/app/EngineStartup.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/Cache.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/db/CacheFlush.h"
#include "engine/commands/platform/FileAssociations.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Screenshots.h"
#include "platform/win32/Desktop.h"
#include "engine/core/Errors.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/NamedFlags.h"
#include "engine/commands/CommandTable.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessEvents.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/FrameworkStartup.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Windows.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/tools/pictures/PictureWriters.h"
#include "engine/tools/reports/Labels.h"
#include "engine/commands/ResourceFiles.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/lang/Commands.h"
#include "engine/lang/CompiledCode.h"
#include "engine/plugins/PluginHost.h"
#include "engine/web/WebServer.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"

#include <algorithm>
#include <csignal>

#include <cstring>
#include <string>

MainLoopState gMainLoop;
uint8_t ExcludeHighLevelEvents = 0;
volatile std::sig_atomic_t QuitSignalReceived = 0;

void ResetMainLoopState() {
    gMainLoop = MainLoopState{};
    QuitSignalReceived = 0;
}

namespace {

constexpr int16_t kProcessNameList = 170;
constexpr int16_t kWindowTitleList = 33;
constexpr int16_t kOpenedTitleItem = 8;
constexpr int32_t kMinimumStartupStack = 50000;
constexpr int kStartupStackOffset = 40;

extern "C" void OnQuitSignal(int signal) {
    QuitSignalReceived = 1;
    EventQueueWake();
    // A second signal ends the program at once.
    std::signal(signal, SIG_DFL);
}

bool IsLiveRecord(const ProcessRecord* record) { return record && record->inUse && !record->released; }

// The number of processes the scheduler still runs.
int16_t LiveProcessCount() {
    int16_t live = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n)
        if (ProcessEntry* e = ProcessEntryAt(n); e && e->inUse) ++live;
    return live;
}

bool BothReady() { return gMainLoop.startupDone && gMainLoop.cacheFlushed; }

// Waits one turn: a scheduler step on the main stack, a yield in a process.
void WaitOneTurn() {
    if (CurrentProcessNumber) YieldProcess();
    else ScheduleProcesses(1);
}


// The quit signal is acted on once, before a scheduler step, as the end of
// a session would be.
void CheckQuitSignal() {
    if (!QuitSignalReceived || gMainLoop.signalHandled) return;
    gMainLoop.signalHandled = 1;
    HandleQuitRequest();
}

} // namespace

int32_t StartupStackSize() {
    int32_t configured = 0;
    std::memcpy(&configured, CustomSettings() + kStartupStackOffset, 4);
    return configured > kMinimumStartupStack ? configured : kMinimumStartupStack;
}

namespace {

// Every record of the process list, and the list down to its empty size.
void FreeProcessRecords() {
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        DisposeProcessRecord(ProcessRecordAt(slot));
    }
    ClearProcessRecordList();
    // No record is current once they are gone (a later run starts afresh).
    gScheduler.currentRecord = nullptr;
}

// Between two passes: the processes and windows of the last database go,
// the menu bar becomes the engine's default, and a new main window and
// scheduler wait for the next database.
void PrepareRestart() {
    // The pass that follows decides how the run ends.
    gMainLoop.openFailed = 0;
    ShutdownProcessTables();
    FreeProcessRecords();
    TbxClearMenuBar();
    if (gEngineMenus.defaultMenuList) TbxSetMenuBar(gEngineMenus.defaultMenuList);
    TbxDrawMenuBar();
    DisposeMainWindow();
    TbxSetStartupFlags(0, 1);
    CreateMainWindow();
    InitScheduler();
    if (WindowPtr main = MainWindow()) {
        SetWindowOwnerProcess(main, 1);
        TbxSetPort(main);
    }
}

} // namespace

void FreeEngineRunState() {
    FreeProcessRecords();
    if (gScheduler.memoryReserve) TbxDisposeHandle(gScheduler.memoryReserve);
    gScheduler.memoryReserve = 0;
    ResetErrorReporting();
    DisposeNamedFlagRegistry();
    DisposeExtensionTable();
    DisposeMainWindow();
    ReleaseEngineMenus();
    // The command order the tokenizer sorted on first use.
    ResetCommandNameIndex();
    // The interprocess variables, which outlive every process.
    ResetVariableState();
}

bool QuitRequested() {
    ProcessRecord* p = CurrentProcessRecord();
    if (QuitSignalReceived && !gMainLoop.signalHandled) {
        if (p) p->abort = 1;
        return true;
    }
    return p && p->abort;
}

void InstallQuitSignalHandlers() {
    struct sigaction action{};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal closing is a quit too: the run's work is flushed.
    sigaction(SIGHUP, &action, nullptr);
}

namespace {
void RestoreQuitSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}
} // namespace

void AbortAllProcesses() {
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot)
        if (ProcessRecord* r = ProcessRecordAt(slot); IsLiveRecord(r)) r->abort = 1;
    uint32_t start = TbxTickCount();
    while (!BothReady() && TbxTickCount() - start <= 600 && LiveProcessCount() > 0) ScheduleProcesses(1);
    gMainLoop.startupDone = gMainLoop.cacheFlushed = 1;
}

namespace {

// The main window's update handler while the user event loop runs: the
// start-up picture and the grow box between the begin and end of the update.
void DrawMainWindowUpdate(void* window, void*) {
    TbxBeginUpdate(static_cast<WindowPtr>(window));
    DrawSplashPicture(window);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(static_cast<WindowPtr>(window));
    DrawGrowIcon();
    TbxSetPort(saved);
    TbxEndUpdate(static_cast<WindowPtr>(window));
}

// The main window's grow handler: the window grows with the mouse, to no
// less than 100 by 70.
void GrowMainWindow(void* event, void*) {
    static const Rect kMinimum{0, 0, 70, 100};
    GrowWindowWithMouse(static_cast<const ToolboxEvent*>(event), kMinimum);
}

// The handler pairs the main window had before the loop installed its own.
struct SavedWindowHandlers {
    WindowHandlerProc update = nullptr;
    void* updateData = nullptr;
    ClickHandlerProc grow = nullptr;
    void* growData = nullptr;
};

void HandleUserMouseDown(ToolboxEvent* event) {
    WindowPtr window = nullptr;
    int16_t part = TbxFindWindow(event->where, &window);
    WindowPtr main = MainWindow();
    switch (part) {
    case kInMenuBar:
        HandleMenuCommandOfUserProcess(SelectMenuFromEvent(event));
        break;
    case kInSysWindow: TbxSystemClick(event, window); break;
    case kInContent:
        if (window != TbxFrontWindow()) TbxSelectWindow(window);
        break;
    case kInDrag: {
        Rect limit = TbxScreenBounds();
        limit.top = int16_t(limit.top + kMenuBarHeight);
        TbxDragWindow(window, event->where, &limit);
        break;
    }
    case kInGrow:
        if (window && window == ClipboardWindow) {
            GrowClipboardWindow(event);
        } else if (main) {
            WindowRegistryEntry* entry = nullptr;
            if (FindWindowProcessEntry(main, &entry) && entry->clickHandler)
                entry->clickHandler(event, entry->clickHandlerData);
        }
        break;
    case kInGoAway:
        if (window && window == ClipboardWindow && TbxTrackGoAway(window, event->where)) CloseClipboardWindow();
        break;
    case kInZoomIn:
    case kInZoomOut:
        // Headless the zoom box tracks like the close box: released inside,
        // the whole window is drawn again.
        if (window && TbxTrackGoAway(window, event->where)) InvalidateWholeWindow(window);
        break;
    default: break;
    }
}

void HandleUserKey(const ToolboxEvent& event) {
    uint8_t character = uint8_t(event.message & 0xFF);
    if (event.modifiers & kCommandKey) {
        HandleMenuCommandOfUserProcess(TbxMenuKey(character));
    } else if (character == 0xC4) {
        if (CanUseUserEnvironment())
            gMainLoop.eventLoopStopped = 1;
        else
            gMainLoop.abortRequest = 1;
    }
}

void HandleUserUpdate(const ToolboxEvent& event) {
    WindowPtr window = TbxWindowFromReference(event.message);
    if (!window) return;
    if (window == ClipboardWindow) {
        TbxBeginUpdate(window);
        DrawClipboardWindow();
        TbxEndUpdate(window);
    } else if (window == MainWindow()) {
        DrawMainWindowUpdate(window, nullptr);
    }
}

bool UserEventLoopShouldEnd() {
    ProcessRecord* self = CurrentProcessRecord();
    return gMainLoop.eventLoopStopped || gMainLoop.abortRequest || (self && self->abort);
}

// Headless, the user event loop waits for nothing once no one can give it
// work: no person at the screen, no event queued, no other language process
// (running, waiting on a timer or showing a window), no plug-in window and no
// web server. The instance socket does not count: what another start sends
// is only kept for the next open.
bool NothingLeftToRun() {
    if (win32::PersonAtScreen() || EventQueueCount() > 0 || ExternalWindowCount() > 0) return false;
    if (gScheduler.EngineProcessNumbers[1]) return false;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        if (n == CurrentProcessNumber || n == gScheduler.EngineProcessNumbers[0]) continue;
        if (ProcessEntry* e = ProcessEntryAt(n); e && e->inUse) return false;
    }
    // A process asked for but not launched yet.
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot)
        if (ProcessRecord* r = ProcessRecordAt(slot); IsLiveRecord(r) && r->processNumber < 1) return false;
    return true;
}

} // namespace

void RunUserEventLoop() {
    WindowPtr main = MainWindow();
    SavedWindowHandlers saved;
    if (main) {
        ExchangeWindowHandler(main, DrawMainWindowUpdate, nullptr, &saved.update, &saved.updateData);
        ExchangeWindowHandler2(main, GrowMainWindow, nullptr, &saved.grow, &saved.growData);
    }
    SaveMainWindowForUser();
    RestoreWindowOnScreen();
    gMainLoop.eventLoopStopped = 0;
    if (main) {
        InvalidateWholeWindow(main);
        TbxSetPort(main);
        Rect port = main->portRect;
        TbxClipRect(&port);
    }
    ProcessRecord* self = CurrentProcessRecord();
    // The process shows the structure's first bar unless it has one built.
    if (self && self->menuBarNumber == 0) {
        self->menuBarNumber = 1;
        RebuildProcessMenuBar();
    }
    SaveRecordListState();
    UpdateEditMenu();
    gShell.userEnvironment = 1;
    while (!UserEventLoopShouldEnd()) {
        if (HasScrapChanged()) UpdateClipboardWindowIfChanged();
        if (ExternalWindowCount() > 0) UpdateExternalWindows();
        if ((main = MainWindow())) {
            TbxSetPort(main);
            if (TbxFrontWindow() == main) TbxSetCursor(Handle(0));
        }
        // The wait sleeps the process for up to three ticks: other
        // processes run and an idle engine costs next to nothing.
        ToolboxEvent event{};
        GetProcessEvent(-1, &event, 3, false);
        if (ExternalWindowCount() > 0 && RouteExternalWindowEvent(&event)) event.kind = kNullEvent;
        switch (event.kind) {
        case kMouseDown: HandleUserMouseDown(&event); break;
        case kKeyDown:
        case kAutoKey: HandleUserKey(event); break;
        case kUpdateEvent: HandleUserUpdate(event); break;
        default: break;
        }
        UpdateEditMenu();
        if (NothingLeftToRun()) {
            SayOnConsole(gMainLoop.noStartupMethod ? "nothing left to run: no start-up method"
                                                   : "nothing left to run: all processes ended");
            gMainLoop.eventLoopStopped = 1;
        }
    }
    gShell.userEnvironment = 0;
    ReleaseProcessMenus();
    RestoreRecordListState();
    SwitchMenuBar(1);
    if ((main = MainWindow())) {
        TbxShowWindow(main);
        TbxSelectWindow(main);
        InvalidateWholeWindow(main);
    }
    SaveMainWindowForUser();
    if ((self = CurrentProcessRecord())) self->menuBarNumber = 0;
    if ((main = MainWindow())) {
        WindowHandlerProc update;
        ClickHandlerProc grow;
        void* data;
        ExchangeWindowHandler(main, saved.update, saved.updateData, &update, &data);
        ExchangeWindowHandler2(main, saved.grow, saved.growData, &grow, &data);
    }
    gMainLoop.eventLoopStopped = 1;
}

void StartupProcessMain() {
    // The user's process: its methods' runtime errors are shown.
    if (ProcessRecord* self = CurrentProcessRecord()) {
        self->interactive = 1;
        self->mainWindow = MainWindow();
    }
    YieldProcess();
    if (Handle menus = TbxGetMenuBar()) {
        TbxSetMenuBar(menus);
        TbxDisposeHandle(menus);
    }
    // The open's messages wait for its outcome: a refused open reports the
    // last of them as its reason.
    HoldConsoleAlerts();
    bool opened = AllocateCacheArea() == noErr && OpenDatabaseAtStartup();
    // A request another start forwarded is taken by this open, whatever
    // came of it.
    PendingOpenRequest()[0] = 0;
    ReleaseConsoleAlerts(opened);
    if (opened) {
        if (WindowPtr main = MainWindow()) {
            uint8_t title[256];
            GetIndexedString(title, kWindowTitleList, kOpenedTitleItem);
            TbxSetWTitle(main, title);
        }
        RestoreMainWindowForUser();
        // The user's process starts with every selection empty and memory
        // compacted before the start-up methods.
        for (int16_t t = 1; t <= GetTableCount(); ++t)
            if (GetTableContext(t)) ResizeSelection(t, 0);
        CompactMemory();
        // The application's own menu bar is there from the first frame: the
        // start-up methods may hold the screen for the whole session (a list
        // they show, a form they run), and its items must work meanwhile.
        if (ProcessRecord* self = CurrentProcessRecord(); self && self->menuBarNumber == 0) {
            self->menuBarNumber = 1;
            RebuildProcessMenuBar();
        }
        if (int16_t answer = RunStartupMethods(); answer == 1 || answer == 2) {
            RunUserEventLoop();
        } else if (ProcessRecord* self = CurrentProcessRecord(); self && self->menuBarNumber) {
            // A failed open runs no event loop to take down the bar built
            // for it above.
            ReleaseProcessMenus();
            SwitchMenuBar(1);
            self->menuBarNumber = 0;
        }
    } else if (!gDatabase.databaseOpened) {
        gMainLoop.openFailed = 1;
    }
    gMainLoop.startupDone = 1;
    FlushCacheNow();
    gMainLoop.cacheFlushed = 1;
    for (;;) YieldProcess();
}

bool OpenForwardedRequestNext() {
    const uint8_t* request = PendingOpenRequest();
    if (QuitSignalReceived || gMainLoop.restartRequest || request[0] <= 8) return false;
    const std::string path(reinterpret_cast<const char*>(request) + 7, size_t(request[0] - 8));
    gMainLoop.restartRequest = 1;
    gMainLoop.abortRequest = 1;
    gMainLoop.quitRequested = 0;
    gMainLoop.openedForAnotherStart = path;
    SayOnConsole("the database here closes: opening '" + path + "', which another start asked for");
    return true;
}

int16_t HandleQuitRequest() {
    // A quit from a person (the menu, the window) closes this database for
    // the one another start asked for; a signal ends the program.
    if (OpenForwardedRequestNext()) return 0;
    if (ProcessRecord* user = ProcessRecordAt(gMainLoop.userProcess); IsLiveRecord(user))
        gScheduler.currentRecord = user;
    gMainLoop.quitRequested = 1;
    QuitEngine(1);
    return 0;
}

namespace {

// Headless, no one sits at the screen: a form whose window was fully drawn
// (and saved, when QZ_SCREENSHOT_DIR asks for it), with no event left to
// deliver, is closed as if cancelled, so that the methods go on and the run
// ends by itself. Events posted for it (a scripted session) are delivered
// first, whether posted to the screen's queue or to the form's process.
const FormState* gHeadlessForm = nullptr;

void CloseHeadlessForm(FormState* form) {
    // A web process waiting for its next request (no form given) lets the
    // others run, as the wait does without this hook.
    if (!form) {
        YieldProcess();
        return;
    }
    // A web process's form answers requests: it is not waiting for a user.
    if (!form->window || form->webForm) return;
    if (gHeadlessForm != form) {
        gHeadlessForm = form;
        ScreenshotWindowAgain(form->window);
        return;
    }
    // With a person at the screen the form stays until they close it.
    if (win32::PersonAtScreen()) return;
    // Events a method posted to its own process wait in that process's
    // queue: they too are for the form.
    const ProcessEntry* process = ProcessEntryAt(CurrentProcessNumber);
    if (ScreenshotTaken(form->window) && EventQueueCount() == 0 && (!process || process->queuedEvents == 0)) {
        form->endOfEntry = 1;
        form->cancelled = 1;
        gHeadlessForm = nullptr;
    }
}

// The hook for the main loop's time, unless a caller installed its own.
struct HeadlessFormHook {
    const bool own = gFormRunner.loopHook == nullptr;
    HeadlessFormHook() {
        if (own) gFormRunner.loopHook = CloseHeadlessForm;
    }
    ~HeadlessFormHook() {
        if (own && gFormRunner.loopHook == CloseHeadlessForm) gFormRunner.loopHook = nullptr;
        gHeadlessForm = nullptr;
    }
};

} // namespace

void RunMainLoop() {
    HeadlessFormHook hook;
    do {
        gMainLoop.abortRequest = gMainLoop.userProcess = 0;
        gMainLoop.startupDone = gMainLoop.cacheFlushed = 0;
        gMainLoop.restartRequest = gMainLoop.startupMethodRunning = 0;
        gScheduler.EngineProcessNumbers[0] = 0;
        gScheduler.switchLock = 0;
        uint8_t name[256];
        GetIndexedString(name, kProcessNameList, 2);
        int16_t startup = CreateLanguageProcess(StartupProcessMain, 1, StartupStackSize(), name, 0);
        if (!startup) {
            gMainLoop.openFailed = 1;
            return;
        }
        SetProcessKind(startup, kStartupProcessKind);
        gMainLoop.userProcess = startup;
        if (!gScheduler.EngineProcessNumbers[0]) StartCacheFlushProcess();
        do {
            CheckQuitSignal();
            ReceiveForwardedRequests();
            if (QuittingFlag == 0 && gMainLoop.quitRequested) break;
            if (gMainLoop.abortRequest) AbortAllProcesses();
            ScheduleProcesses(1);
        } while (!BothReady() && LiveProcessCount() > 0);
        // The run of this database ends (a quit, or nothing left to run):
        // a database another start asked for opens in its place.
        if (!QuittingFlag && gDatabase.databaseOpened) OpenForwardedRequestNext();
        if (QuittingFlag) {
            while (QuittingFlag && LiveProcessCount() > 0) ScheduleProcesses(1);
        } else if (!gMainLoop.quitRequested || gDatabase.databaseOpened) {
            if (!gMainLoop.restartRequest) gMainLoop.quitRequested = 1;
            QuitEngine(1);
        }
        if (!gMainLoop.restartRequest) break;
        ++gMainLoop.restarts;
        PrepareRestart();
    } while (true);
}

namespace {

// Start-up step 6: the byte-swap descriptions. A failure is kept for the
// caller to tell, and the program goes no further.
bool LoadSwapDescriptionsAtStart() {
    OSErr result = LoadByteSwapDescriptions(ProgramFileSpec());
    if (result == noErr) return true;
    gEngineStartup.swapDescriptionsError = result;
    gEngineStartup.swapDescriptionsLine = ByteSwapTextErrorLine();
    gEngineStartup.refused = 1;
    TbxExitToShell();
    return false;
}

} // namespace

int RunEngine() {
    ResetMainLoopState();
    ResetEngineStartup();
    // The frame exists by now, so the framework's menu hook finds it.
    InitFramework(PluginCallback);
    InstallQuitSignalHandlers();
    // The help tips are a comfort: the engine runs without them.
    CreateHelpTips(TbxCurResFile());
    ResetRuntimeExplorer();
    if (!LoadSwapDescriptionsAtStart()) {
        DeleteHelpTips();
        RestoreQuitSignals();
        ShutdownFramework();
        return 1;
    }
    CheckSystemVersions();
    OpenPreferenceFiles();
    InstallDeferredCallbacks();
    StartToolboxManagers();
    TakeMainWindowBounds();
    if (!CheckToolboxLibraryVersion()) {
        DeleteHelpTips();
        ClosePreferenceFiles();
        RestoreQuitSignals();
        ShutdownFramework();
        return 1;
    }
    // The reserve is taken once the program is sure to run.
    AllocateShortageReserve();
    gUtil.ReserveReleaseAllowed = 1;
    LoadEnginePalette();
    LoadEngineSettings();
    InitToolboxManagers();
    // Too little free memory: the alert has told the user; nothing more is
    // started or written.
    if (!CheckMemorySettings()) {
        FreeEngineRunState();
        ReleaseEnginePalette();
        DeleteHelpTips();
        ClosePreferenceFiles();
        RestoreQuitSignals();
        ShutdownFramework();
        return 1;
    }
    InitResourceManager();
    InitTextServices();
    InitGifWriterState();
    CreateMainWindow();
    CloseStartupWindow();
    InitEngineGlobals();
    RegisterFileAssociations();
    TakeDrawingDefaults();
    LoadNetworkComponents();
    LoadSslLibrary();
    // A new system draws offscreen in the mode every database starts with.
    if (gEngineStartup.newSystem) SetOffscreenMode(-3);
    InitScheduler();
    RunMainLoop();
    ShutdownScheduler();
    DeleteHelpTips();
    ClosePreferenceFiles();
    CloseEngineResourceFiles();
    ReleaseEngineGlobals();
    FreeEngineRunState();
    ReleaseEnginePalette();
    int status = EngineExitStatus();
    RestoreQuitSignals();
    ShutdownFramework();
    return status;
}

// --- Quit ---

int EngineExitStatus() {
    return gMainLoop.openFailed || gMainLoop.startupMethodUnreadable || gMainLoop.finalFlushError != noErr ? 1 : 0;
}

void FlushCacheAtQuit() {
    OSErr err = FlushCacheNow();
    if (err == noErr) return;
    // The files close after this: what was not written is lost (the journal
    // undoes the partial flush at the next open), so the program must not end
    // as if all went well.
    gMainLoop.finalFlushError = err;
    std::string text = "the data could not be written to the data file (error " + std::to_string(err) + ")";
    uint8_t message[256];
    message[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(message + 1, text.data(), message[0]);
    ShowAlert(message);
}

namespace {

// Whether the record's process still runs in the scheduler.
bool HasRunningEntry(const ProcessRecord* r) {
    if (r->processNumber < 1 || r->processNumber > ProcessCount()) return false;
    ProcessEntry* e = ProcessEntryAt(r->processNumber);
    return e && e->inUse && e->globals.processRecord == r;
}

// The slots that have not finished, other than the flush process and the
// caller: records whose scheduler entry still runs, and live records not
// launched yet. A live record whose process has ended already (a body that
// ended itself without giving its record back) has nothing left to wait for.
bool OthersFinished(int16_t caller, int16_t flush) {
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* r = ProcessRecordAt(slot);
        if (!r || slot == caller || (flush && r->processNumber == flush)) continue;
        if (HasRunningEntry(r) || (IsLiveRecord(r) && r->processNumber < 1)) return false;
    }
    return true;
}

// Every entry to 0; the table keeps its size for the next database.
void ClearSchedulerSharedTable() { std::fill(gShell.sharedTable.begin(), gShell.sharedTable.end(), int16_t(0)); }

void EndRemainingProcesses(int16_t caller, int16_t flush) {
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* r = ProcessRecordAt(slot);
        if (!IsLiveRecord(r) || slot == caller || (flush && r->processNumber == flush)) continue;
        int16_t n = r->processNumber;
        if (n > 0 && n != CurrentProcessNumber) {
            PauseProcess(n);
            RequestProcessEnd(n, 1);
        }
    }
    uint32_t start = TbxTickCount();
    while (!OthersFinished(caller, flush) && TbxTickCount() - start <= 600) WaitOneTurn();
}

// The end of every quit: the caller's globals come back, the exit method
// may run at the next quit and no flush-and-end request is left.
void FinishQuit(ProcessRecord* callerRecord, TableContext** callerContexts) {
    gScheduler.currentRecord = callerRecord;
    // The contexts of a record released by the quit went with it.
    CurrentTableContexts = callerRecord && callerRecord->released ? nullptr : callerContexts;
    gMainLoop.exitMethodDone = 0;
    QuitLastStage = 0;
    ReleaseQuitServices(gMainLoop.quitRequested != 0);
}

} // namespace

void RunExitMethod() {
    CloseEveryExternalWindow();
    if (gMainLoop.exitMethodRunning || gMainLoop.exitMethodDone) return;
    if (!gMainLoop.startupMethodsDone && !gMainLoop.startupMethodRunning) return;
    gMainLoop.exitMethodRunning = gMainLoop.exitMethodDone = 1;
    int16_t resource = ExitMethodResource();
    if (gDatabase.databaseOpened && resource != 0 && resource != -1) {
        int16_t startupDone = gMainLoop.startupDone, cacheFlushed = gMainLoop.cacheFlushed;
        gMainLoop.startupDone = gMainLoop.cacheFlushed = 0;
        // The method runs in the general language process body, handed over
        // as the engine's exit method.
        LoadFormCompanionResource(resource);
        gProcessHandOver = LanguageProcessHandOver();
        gProcessHandOver.methodLines = gForms.companionList;
        gProcessHandOver.lineCount = gForms.companionCount;
        gProcessHandOver.methodNumber = resource;
        gProcessHandOver.exitMethodState = 1;
        gForms.companionList = 0;
        gForms.companionCount = 0;
        static const uint8_t kName[] = "\003$xx";
        int16_t slot = CreateLanguageProcess(LanguageProcessBody, -1, 32000, kName, 0);
        if (slot) {
            SetProcessKind(slot, kDefaultProcessKind);
            ProcessRecord* record = ProcessRecordAt(slot);
            // A process that ends without its method having run (ended by
            // force) does not hold the quit.
            while (gProcessHandOver.exitMethodState != 2 && ProcessRecordAt(slot) == record &&
                   HasRunningEntry(record))
                WaitOneTurn();
        } else if (gProcessHandOver.methodLines) {
            DisposeHandleList(&gProcessHandOver.methodLines, &gProcessHandOver.lineCount);
        }
        gProcessHandOver = LanguageProcessHandOver();
        gMainLoop.startupDone = startupDone;
        gMainLoop.cacheFlushed = cacheFlushed;
    }
    gMainLoop.exitMethodRunning = 0;
}

void QuitEngine(uint8_t wait) {
    ProcessRecord* callerRecord = gScheduler.currentRecord;
    TableContext** callerContexts = CurrentTableContexts;
    int16_t caller = CurrentProcessNumber ? CurrentOwnerNumber() : 0;
    CloseToolBarWindow();
    if (gDatabase.databaseOpened) DebuggerQuit(1);
    if (gMainLoop.exitMethodRunning) {
        while (gMainLoop.exitMethodRunning) WaitOneTurn();
    } else if (!QuittingFlag) {
        if (WindowPtr main = MainWindow()) TbxSetPort(main);
        RunExitMethod();
        CloseEveryExternalWindow();
    }
    if (QuittingFlag) {
        // A quit is under way: this call only ends its own process. An ended
        // process waits for the quit to finish. On the main stack the quit
        // under way is further down this very stack (a quit request that
        // arrived during one of its scheduler steps): waiting would never
        // end, and its flags are its own, so only the caller's globals come
        // back.
        if (CurrentProcessNumber) {
            if (IsLiveRecord(CurrentProcessRecord())) {
                ReleaseProcessState(caller);
                EndCurrentProcess();
            }
            while (QuittingFlag) YieldProcess();
            FinishQuit(callerRecord, callerContexts);
            return;
        }
        gScheduler.currentRecord = callerRecord;
        CurrentTableContexts = callerContexts;
        return;
    }
    QuittingFlag = 1;
    ScreenshotWindowsAtQuit();
    FreeNotificationQueue();
    if (gDatabase.databaseOpened) {
        StopIndexBuildsAtQuit();
        StopWebServerAtQuit();
        gMainLoop.startupDone = 1;
        int16_t flush = gScheduler.EngineProcessNumbers[0];
        FormBusyCounter = 0;
        if (wait == 1) {
            uint32_t start = TbxTickCount();
            for (;;) {
                for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
                    ProcessRecord* r = ProcessRecordAt(slot);
                    if (!IsLiveRecord(r) || slot == caller || (flush && r->processNumber == flush)) continue;
                    r->abort = 1;
                    if (slot == gMainLoop.userProcess && gMainLoop.cacheFlushed) {
                        // The start-up process only yields by now: it is ended
                        // at once.
                        gMainLoop.startupDone = 0;
                        PauseProcess(r->processNumber);
                        RequestProcessEnd(r->processNumber, 1);
                        gMainLoop.startupDone = 1;
                    } else if (r->processNumber > 0) {
                        ResumeProcess(r->processNumber);
                    }
                }
                // A form operation under way finishes first, however long
                // it takes.
                if ((OthersFinished(caller, flush) || TbxTickCount() - start > 600) && FormBusyCounter <= 0) break;
                WaitOneTurn();
            }
        }
        gMainLoop.startupDone = 0;
        EndRemainingProcesses(caller, flush);
        gMainLoop.startupDone = 1;
        // What the ended processes left in the scheduler's shared table must
        // not reach the next database's processes.
        ClearSchedulerSharedTable();
        // The flush process writes what is left and ends.
        if (flush && ProcessEntryAt(flush) && ProcessEntryAt(flush)->inUse) {
            QuitLastStage = 1;
            ResumeProcess(flush);
            uint32_t start = TbxTickCount();
            while (gScheduler.EngineProcessNumbers[0] && TbxTickCount() - start <= 600) WaitOneTurn();
            gScheduler.EngineProcessNumbers[0] = 0;
        }
        FlushCacheAtQuit();
        if (CurrentProcessNumber) ReleaseProcessState(caller);
        // The flush and the caller's release ran processes again.
        ClearSchedulerSharedTable();
        bool programEnds = gMainLoop.quitRequested != 0;
        SendQuitEventToFilter();
        ForgetStyleSheets();
        DebuggerQuit(0);
        ResetRuntimeExplorer();
        FreeTitleRegistry();
        DisposeLabelDocumentAtQuit();
        CloseResourceFileStack();
        UnloadPlugins();
        if (!programEnds) RemovePluginsMenu();
        LoadAnimatedCursor();
        UnloadCompiledCode();
        FreeNamedConstants();
        ReleaseSharedStateAtQuit(programEnds);
        if (!programEnds) FreeTableDescriptions();
        SetCurrentUser(0);
        if (programEnds) ReleaseCurrentMembership();
        // The log ends with its closing entry while the directory it
        // notes is still there.
        CloseLogFile();
        CloseAllSegments();
        CloseDatabaseFiles();
        // The data file's tables in memory go with the files.
        ResetDataFileState();
        gDatabase.databaseOpened = 0;
    }
    // The program ends: the preference files close with it.
    if (gMainLoop.quitRequested) {
        UnloadOutsideConnections();
        ClosePreferenceFiles();
        CloseEventLog();
    }
    // The kept offscreen buffer goes with the windows it served.
    ReleaseOffscreenWorld();
    ReleaseWindowIcons();
    FreeCacheArea();
    FlushAllVolumes();
    QuittingFlag = 0;
    FinishQuit(callerRecord, callerContexts);
    if (CurrentProcessNumber && caller) {
        // The caller's record was released with the database: it ends here.
        EndCurrentProcess();
    }
}

// --- Command 291 ---

void QuitEngineCommand(CommandCall*) {
    // The exit method may not quit the quit it belongs to.
    if (gMainLoop.exitMethodRunning) return;
    gMainLoop.quitRequested = 1;
    // From a method the command does not go on: the running method stops as
    // an aborted one does, so its frames unwind and give back what they
    // hold, and the main loop, which sees the request before its next
    // step, quits on its own stack.
    if (CurrentProcessNumber) {
        if (ProcessRecord* self = CurrentProcessRecord()) self->abort = 1;
        return;
    }
    QuitEngine(1);
}

void DrawSplashPicture(void* window) {
    Handle picture = TbxGetResource(MakeFourCharCode("PICT"), 5002);
    if (!picture || !window) return;
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    Rect at = {0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(static_cast<GrafPtr>(window));
    TbxDrawPicture(picture, &at);
    TbxSetPort(saved);
}
