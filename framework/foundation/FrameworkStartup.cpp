// Framework start-up and shutdown: the singletons in their fixed order, then
// the modules; shutdown ends the modules and destroys the singletons, the
// object heap last.
#include "framework/foundation/FrameworkStartup.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ClipboardTypeList.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/MenuBar.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/text/RichEditField.h"
#include "framework/views/text/TextEditPane.h"

namespace {

// Looks the observer up afresh at each step; with none set, the step goes unreported. The last two
// steps of shutdown do not come through here, because they use a copy saved before the globals are
// reset.
void Note(const char* step) {
    if (auto observer = GetFoundationGlobals().startupObserver) observer(step);
}

} // namespace

// The tests for null keep a singleton that already exists, while the Init calls run each time.
// Each Note follows its step, so the last name an observer received is the last step that
// finished.
bool InitFramework(EngineCallbackEntry callback) {
    FoundationGlobals& globals = GetFoundationGlobals();
    // The heap and the handle manager come from the run-time allocator: the
    // heap cannot come from itself.
    if (!globals.objectHeap) globals.objectHeap = new ObjectHeap;
    Note("ObjectHeap");
    if (!globals.handleManager) globals.handleManager = new ToolboxHandleManager;
    Note("HandleManager");
    // The result is only kept for the return value. A fallback to the default language does not
    // stop the start-up.
    bool languageFound = InitCollation();
    Note("Collation");
    HostBridge* bridge = InitHostBridge(callback);
    Note("HostBridge");
    SystemEnvironment* environment = InitSystemEnvironment();
    // The bridge has to exist by now, since the environment learns the application's resource file
    // from it.
    int16_t applicationFile = bridge->GetAppResourceFile()->GetFileRef();
    environment->SetApplicationResourceFile(applicationFile);
    // A reference of -1 leaves out the type map, but the environment has still been given that
    // value and the font list is still built.
    if (applicationFile != -1) environment->LoadFileTypeMap(applicationFile);
    environment->BuildFontList();
    Note("SystemEnvironment");
    GraphicsGlobals& graphics = GetGraphicsGlobals();
    if (!graphics.cursorManager) graphics.cursorManager = new CursorManager;
    Note("CursorManager");
    ViewsGlobals& views = GetViewsGlobals();
    if (!views.tipManager) views.tipManager = new TipManager;
    Note("TipManager");
    if (!graphics.clipboardTypeList) graphics.clipboardTypeList = new ClipboardTypeList;
    Note("ClipboardTypeList");

    // The modules start only after the last singleton is in place. None of these calls affects the
    // answer, which speaks for the collation alone.
    InitGraphics();
    Note("InitGraphics");
    InitMenuCommandRegistry();
    Note("InitMenuCommandRegistry");
    InstallMenuWindowHook();
    Note("InstallMenuWindowHook");
    InitTextFieldModule();
    Note("InitTextFieldModule");
    LoadRichEditLibrary();
    Note("LoadRichEditLibrary");
    InitFileDialogModule();
    Note("InitFileDialogModule");
    InitPictureServices();
    Note("InitPictureServices");
    return languageFound;
}

// The object heap pointer serves as the mark that the framework is started. The modules end before
// the singletons, in roughly the reverse of their start; the text field module, though, still ends
// before the rich-edit library is freed.
void ShutdownFramework() {
    FoundationGlobals& globals = GetFoundationGlobals();
    if (!globals.objectHeap) return;
    ShutdownPictureServices();
    Note("ShutdownPictureServices");
    TermTextFieldModule();
    Note("TermTextFieldModule");
    FreeRichEditLibrary();
    Note("FreeRichEditLibrary");
    UnhookMainWindow();
    Note("UnhookMainWindow");
    ShutdownMenus();
    Note("ShutdownMenus");
    ShutdownGraphics();
    Note("ShutdownGraphics");

    GraphicsGlobals& graphics = GetGraphicsGlobals();
    ViewsGlobals& views = GetViewsGlobals();
    delete graphics.clipboardTypeList;
    // Cleared because InitFramework makes a new object only where it finds null; the same holds
    // for the pointers below.
    graphics.clipboardTypeList = nullptr;
    Note("~ClipboardTypeList");
    delete views.tipManager;
    views.tipManager = nullptr;
    Note("~TipManager");
    delete graphics.cursorManager;
    graphics.cursorManager = nullptr;
    Note("~CursorManager");
    DisposeHostBridge();
    Note("~HostBridge");
    DisposeSystemEnvironment();
    Note("~SystemEnvironment");
    DisposeCollation();
    Note("~Collation");
    ResetGraphicsGlobals();
    ResetViewsGlobals();
    // The handle manager, then the heap with every chunk it still holds.
    auto observer = globals.startupObserver;
    delete globals.handleManager;
    globals.handleManager = nullptr;
    // Uses the saved copy, as the observer in the globals is not to be relied on across the reset
    // that follows.
    if (observer) observer("~HandleManager");
    ResetFoundationGlobals();
    if (observer) observer("~ObjectHeap");
}

void ShowResourceAlert(ResourceFile* resourceFile, int16_t resourceId, int16_t itemIndex) {
    // Without a bridge the alert is dropped and the caller is not told.
    if (HostBridge* bridge = GetHostBridge()) bridge->ShowAlertFromResource(resourceFile, resourceId, itemIndex);
}

void ShowEngineAlert(StringObject* text) {
    if (HostBridge* bridge = GetHostBridge()) bridge->ShowAlert(text);
}
