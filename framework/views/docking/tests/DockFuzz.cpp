// Fuzz target for the dock readers. The first byte chooses what the rest is:
// 0 an 'XDOK' layout (read, then loaded by a docking view), 1 an 'XPRF'
// profile (read, then a toolbar container built from it), 2 a 'DOCK'
// container in the engine's resource file, with its 'XDVE' version, loaded
// as a view's customised toolbars. A refused or cut input builds nothing
// from its bytes and leaves no bar behind; an accepted one reads back its
// fields; a damaged or stale 'DOCK' is rebuilt whole from the framework's
// resources, never half used.
#include "framework/foundation/DockLayout.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/docking/DockingView.h"
#include "framework/views/toolbars/Toolbars.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Written into the framework's profile 1 and compared again in FuzzStoredDock: a stored container
// of another version counts there as stale.
constexpr int32_t kProfileVersion = 5;
// Kept apart from id 1, which holds the framework's own layout and profile, so fuzzed resources
// never overwrite what a rebuild reads.
constexpr int16_t kFuzzId = 9;

// Aborting turns a broken rule into a crash, which is what a fuzzer records together with the
// input.
void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "dock fuzz: %s\n", message);
    std::abort();
}

// One set of files, window and port serves all runs. A null framework means the world is not
// built; World() tests just that field.
struct DockFuzzWorld {
    std::string folder;
    ToolboxResourceFile* framework = nullptr;
    ToolboxResourceFile* engine = nullptr;
    WindowPtr window = nullptr;
    GraphicsPort* port = nullptr;
};

// Declared early because EngineEntry needs the engine file, while World() in turn installs
// EngineEntry.
DockFuzzWorld& World();

// The engine behind the bridge: it hands out its resource file and has no
// handler for anything else.
void EngineEntry(int16_t selector, void* data) {
    auto* block = static_cast<EngineCallbackBlock*>(data);
    // The refusal is set first, so each early way out leaves -1; only the resource file selector,
    // with either sign, turns it into 0.
    block->result = -1;
    if ((selector < 0 ? -selector : selector) != kSelEngineResourceFile) return;
    block->result = 0;
    if (block->flagA == 1) block->long1.Set(World().engine->GetFileRef());
}

ResType TypeCode(const char* text) {
    // The first character lands in the top byte, so "XDOK" gives 0x58444F4B. The uint8_t casts
    // keep characters from 0x80 up from spreading their sign over the other bytes.
    return (ResType(uint8_t(text[0])) << 24) | (ResType(uint8_t(text[1])) << 16) | (ResType(uint8_t(text[2])) << 8) |
           ResType(uint8_t(text[3]));
}

void Add(ResourceFile* file, const char* type, int16_t id, const std::vector<uint8_t>& data) {
    file->AddResource(TypeCode(type), id, nullptr, data.data(), int32_t(data.size()));
}

std::vector<uint8_t> Bar(uint8_t area, int16_t button) {
    // A 44-byte head whose last two bytes, at 42, hold the item count, then one 6-byte item: its
    // type at 44 and its id at 48, 50 bytes in all.
    std::vector<uint8_t> data(44 + 6, 0);
    data[0] = area;
    data[1] = 0x80;
    int16_t count = 1;
    std::memcpy(data.data() + 42, &count, 2);
    ResType type = MakeFourCharCode("XBUT");
    std::memcpy(data.data() + 44, &type, 4);
    std::memcpy(data.data() + 48, &button, 2);
    return data;
}

DockFuzzWorld& World() {
    static DockFuzzWorld world;
    if (!world.framework) {
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps fuzzers running side by side out of each other's files. Despite its
        // name this is a path prefix: process 123 gets /tmp/DockFuzz123Framework.RSR.
        world.folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/DockFuzz" + std::to_string(getpid());
        world.framework = new ToolboxResourceFile((world.folder + "Framework.RSR").c_str(), true);
        world.engine = new ToolboxResourceFile((world.folder + "Engine.RSR").c_str(), true);
        std::vector<uint8_t> description(60, 0);
        int32_t size = 24;
        std::memcpy(description.data() + 12, &size, 4);
        std::memcpy(description.data() + 16, &size, 4);
        for (int16_t id : {1, 2}) Add(world.framework, "XBUT", id, description);
        // The framework's toolbars of view 1: a top and a left bar.
        Add(world.framework, "XBAR", 1, Bar(kDockTop, 1));
        Add(world.framework, "XBAR", 2, Bar(kDockLeft, 2));
        // Menu bar 0 and bottom bar 0 mean neither is listed; then comes the count 2 and the ids 1
        // and 2 of the bars added above. FuzzStoredDock relies on exactly these two bars.
        int16_t layout[] = {0, 0, 2, 1, 2};
        Add(world.framework, "XDOK", 1, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(layout),
                                                            reinterpret_cast<uint8_t*>(layout) + sizeof layout));
        // Version at 0, count at 4, then 8-byte entries from 6: entry 2 has its type at 22 and its
        // two range values at 26, which ends the 30 bytes.
        std::vector<uint8_t> profile(6 + 3 * 8, 0);
        int32_t version = kProfileVersion;
        int16_t count = 3;
        std::memcpy(profile.data(), &version, 4);
        std::memcpy(profile.data() + 4, &count, 2);
        const char* types[] = {"XBAR", "XBUT", "XDOK"};
        int16_t ranges[][2] = {{-1, 0}, {-1, 0}, {1, 1}};
        for (int n = 0; n < 3; ++n) {
            ResType type = TypeCode(types[n]);
            std::memcpy(profile.data() + 6 + 8 * n, &type, 4);
            std::memcpy(profile.data() + 10 + 8 * n, ranges[n], 4);
        }
        Add(world.framework, "XPRF", 1, profile);
        Rect bounds{40, 40, 340, 440};
        // A length-prefixed string. The literal is split because D is a hex digit: joined, the
        // escape would read as \x04D instead of a length of 4 followed by the name.
        world.window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Dock"), false, 0,
                                    InFrontOfAll(), false, 0);
        world.port = new GraphicsPort(TbxGetPortHDC(world.window));
        // Comes last: should the bridge call EngineEntry at once, World() finds framework set,
        // does not build again, and has an engine file to hand out.
        InitHostBridge(EngineEntry);
    }
    return world;
}

int16_t Read16(const uint8_t* p) {
    int16_t value;
    // Copied rather than read through a cast, since a position in the fuzz bytes need not be
    // aligned for int16_t.
    std::memcpy(&value, p, 2);
    return value;
}

int32_t CountBars(DockHostView* view) {
    return int32_t(view->topBars.size() + view->bottomBars.size() + view->leftBars.size() + view->rightBars.size() +
                   view->floatingBars.size());
}

// The bytes of a handle.
std::vector<uint8_t> BytesOf(Handle block) {
    auto* p = reinterpret_cast<const uint8_t*>(TbxDeref(block));
    return std::vector<uint8_t>(p, p + TbxGetHandleSize(block));
}

// The bytes are copied while the resource is locked, so the result outlives its release. An absent
// resource gives an empty vector.
std::vector<uint8_t> StoredDock(ResourceFile* file, StringObject* name) {
    Handle stored = file->GetNamedResource(kDockResourceType, name, nullptr);
    if (!stored) return {};
    auto* p = static_cast<const uint8_t*>(file->LockResource(stored));
    std::vector<uint8_t> bytes(p, p + file->GetResourceSize(stored));
    file->UnlockResource(stored);
    file->ReleaseResource(stored);
    return bytes;
}

int FuzzLayout(DockFuzzWorld& world, const uint8_t* body, size_t rest) {
    // Takes away the layout of the previous run, so the id can only lead to this input.
    world.framework->RemoveResourceById(kDockLayoutType, kFuzzId);
    world.framework->AddResource(kDockLayoutType, kFuzzId, nullptr, body, int32_t(rest));
    DockLayoutDescription layout;
    bool accepted = ReadDockLayout(world.framework, kFuzzId, &layout);
    // Only the size decides: the 6-byte head must be there. A count larger than the remaining
    // bytes hold is not refused but cut, so 11 bytes give at most (11 - 6) / 2 = 2 ids.
    Check(accepted == (rest >= 6), "a layout accepted or refused against its size");
    if (accepted) {
        Check(layout.menuBarId == Read16(body) && layout.bottomBarId == Read16(body + 2), "the first values changed");
        Check(layout.barIds.size() <= (rest - 6) / 2, "more ids than the bytes hold");
        for (size_t n = 0; n < layout.barIds.size(); ++n)
            Check(layout.barIds[n] == Read16(body + 6 + 2 * n), "an id read back changed");
    } else {
        Check(layout.barIds.empty() && layout.menuBarId == 0, "a refused layout left fields behind");
    }
    auto* view = new DockingView(nullptr, nullptr, nullptr);
    view->SetSize(400, 300, false);
    view->LoadDocks(world.port, world.framework, kFuzzId, world.framework);
    // An upper bound, as the file holds bars 1 and 2 only and other ids may find nothing. A menu
    // bar counts among the docked bars, a bottom bar only among the subviews: with both and two
    // ids, at most 3 bars and 4 subviews.
    int32_t most = int32_t(layout.barIds.size()) + (layout.menuBarId ? 1 : 0);
    Check(CountBars(view) <= most, "more bars than the layout lists");
    Check(view->CountSubviews() <= most + (layout.bottomBarId ? 1 : 0), "more subviews than the layout lists");
    if (!accepted) Check(view->CountSubviews() == 0, "a refused layout made bars");
    // Nothing is checked afterwards; arranging whatever bars the input produced, and then deleting
    // them, is the test itself.
    view->LayoutDocks();
    delete view;
    return accepted ? int(layout.barIds.size()) : -1;
}

int FuzzProfile(DockFuzzWorld& world, const uint8_t* body, size_t rest) {
    world.framework->RemoveResourceById(kToolbarProfileType, kFuzzId);
    world.framework->AddResource(kToolbarProfileType, kFuzzId, nullptr, body, int32_t(rest));
    ToolbarProfile profile;
    bool accepted = ReadToolbarProfile(world.framework, kFuzzId, &profile);
    Check(accepted == (rest >= 6), "a profile accepted or refused against its size");
    if (accepted) {
        int32_t version;
        std::memcpy(&version, body, 4);
        Check(profile.version == version, "the version read back changed");
        // A 30-byte profile has room for (30 - 6) / 8 = 3 entries, whatever count it claims.
        Check(profile.entries.size() <= (rest - 6) / 8, "more entries than the bytes hold");
        for (size_t n = 0; n < profile.entries.size(); ++n)
            Check(std::memcmp(&profile.entries[n].type, body + 6 + 8 * n, 4) == 0, "an entry's type changed");
    }
    // Built for a refused profile too: the builder must then still give a whole container, with
    // version 0.
    Handle block = BuildToolbarContainer(world.framework, kFuzzId);
    Check(block != 0, "no container was built");
    Check(IsWholeContainer(block), "a built container is not whole");
    {
        // The inner block ends the container before the handle it reads is disposed below.
        ResourceContainer container(block, false);
        int32_t version = -1;
        Check(ReadDockVersion(&container, &version), "a built container has no version");
        Check(version == (accepted ? profile.version : 0), "the container's version is not the profile's");
        // Only listed resources are copied (without a profile, those of
        // the toolbar types).
        LongArray* types = container.GetTypes();
        // Types count from 1. With a refused profile the loop does not run, as there is no list to
        // compare with.
        for (int32_t n = 1; accepted && n <= types->GetCount(); ++n) {
            ResType type = ResType(types->GetLong(n));
            if (type == kDockVersionType) continue;
            bool listed = false;
            for (const ToolbarProfileEntry& entry : profile.entries) listed |= entry.type == type;
            Check(listed, "a type the profile does not list was copied");
        }
        delete types;
    }
    TbxDisposeHandle(block);
    return accepted ? int(profile.entries.size()) : -1;
}

// Predicts from the bytes alone whether the view may use the container, then lets the view load it
// and compares what is stored afterwards with that prediction.
int FuzzStoredDock(DockFuzzWorld& world, const uint8_t* body, size_t rest) {
    UnicodeString255 name("Fuzz");
    world.engine->RemoveResourceByName(kDockResourceType, &name);
    world.engine->AddResource(kDockResourceType, 1, &name, body, int32_t(rest));
    // Whether the stored container can be used as it stands.
    bool usable = false;
    // Judged on a copy, so the stored resource is untouched before the view reads it. Empty,
    // damaged or differently versioned bytes leave usable false.
    if (Handle copy = TbxNewHandle(int32_t(rest))) {
        if (rest) std::memcpy(TbxDeref(copy), body, rest);
        if (IsWholeContainer(copy)) {
            ResourceContainer container(copy, false);
            int32_t version = 0;
            usable = ReadDockVersion(&container, &version) && version == kProfileVersion;
        }
        TbxDisposeHandle(copy);
    }
    auto* view = new DockingView(nullptr, nullptr, nullptr);
    view->SetSize(400, 300, false);
    // Set by hand because LoadDocks, which otherwise gives a view its id, is not called here; 1 is
    // the id of the framework's layout and profile.
    view->id = 1;
    Check(view->LoadCustomToolbars(&name, world.framework, world.port), "no toolbars were loaded");
    Check(view->storedToolbars != 0 && IsWholeContainer(view->storedToolbars), "the toolbars in use are not whole");
    std::vector<uint8_t> stored = StoredDock(world.engine, &name);
    if (usable) {
        // Compared byte for byte: loading a usable layout must not write to the engine's file, not
        // even an equivalent container.
        Check(stored == std::vector<uint8_t>(body, body + rest), "a usable layout was replaced");
    } else {
        Check(stored == BytesOf(view->storedToolbars), "the rebuilt layout is not the one stored");
        // Two, because the framework's layout 1 lists bars 1 and 2 and neither a menu bar nor a
        // bottom bar.
        Check(CountBars(view) == 2, "the rebuilt layout does not give the framework's bars");
    }
    delete view;
    return usable ? 1 : 0;
}

} // namespace

// Answers the number of entries read (-1 when refused); for a 'DOCK', 1
// when it was used and 0 when it was rebuilt.
int DockFuzzInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no reader to choose. A single byte is enough: the reader then
    // gets an empty body.
    if (size < 1) return 0;
    DockFuzzWorld& world = World();
    Check(world.framework->IsOpen() && world.engine->IsOpen(), "the resource files did not open");
    // The remainder gives every byte value a reader: 3 and 255 choose the layout, 4 the profile, 5
    // the stored container.
    switch (data[0] % 3) {
    case 0: return FuzzLayout(world, data + 1, size - 1);
    case 1: return FuzzProfile(world, data + 1, size - 1);
    default: return FuzzStoredDock(world, data + 1, size - 1);
    }
}

// A whole 'DOCK' of the framework's toolbars for view 1, as seed.
std::vector<uint8_t> DockFuzzSeed() {
    // The bytes come without the choosing byte, so a caller has to put one in front, such as 2,
    // before passing them to DockFuzzInput.
    DockFuzzWorld& world = World();
    Handle block = BuildToolbarContainer(world.framework, 1);
    std::vector<uint8_t> bytes = BytesOf(block);
    TbxDisposeHandle(block);
    return bytes;
}

// Order matters: the bridge goes before the engine file its entry hands out, the port before the
// window whose device context it draws in, and the files are removed after the objects that use
// them. Clearing framework lets a later World() build everything anew.
void DockFuzzDone() {
    DockFuzzWorld& world = World();
    DisposeHostBridge();
    GetFoundationGlobals().engineCallback = nullptr;
    delete world.port;
    world.port = nullptr;
    if (world.window) TbxDisposeWindow(world.window);
    world.window = nullptr;
    delete world.framework;
    delete world.engine;
    world.framework = world.engine = nullptr;
    std::remove((world.folder + "Framework.RSR").c_str());
    std::remove((world.folder + "Engine.RSR").c_str());
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The answer is dropped on purpose: libFuzzer reads -1 as a wish to keep the input out of its
    // corpus, and refused inputs answer -1 here.
    DockFuzzInput(data, size);
    return 0;
}
#endif
