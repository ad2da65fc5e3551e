// Fuzz target of the menu and key resource readers. Each reads only the
// entries lying inside the resource (the stored count may claim more); a
// menu's 'TEXT' items read back the text stored for them; once the menu,
// bar or list is gone no Win32 menu and no command id of the registry is
// left.
#include "framework/views/tests/MenuResourceFuzz.h"

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuBar.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/KeyResources.h"
#include "framework/views/Pane.h"
#include "framework/views/controls/Command.h"
#include "platform/win32/Menus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Ends with abort, not assert, so a failed check stops the process even in builds that define
// NDEBUG.
void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "menu resource fuzz: %s\n", message);
    std::abort();
}

// An owner answering a command for every id the resources name.
class FuzzOwner : public Pane {
public:
    // The map owns the commands, so the owner has to outlive the menus and bars that got them from
    // FindCommand.
    ~FuzzOwner() override {
        for (auto& [id, command] : commands) delete command;
    }
    Command* FindCommand(int32_t id) override {
        // The reference points at the map slot, which operator[] creates as null for a new id.
        // Asking again for the same id therefore gives the same Command, and each is deleted once.
        Command*& command = commands[id];
        if (!command) command = new Command(id);
        return command;
    }
    std::map<int32_t, Command*> commands;
};

// Slots of the registry can be null, so the entries that are set are counted, not the vector's
// size. A registry that was never made counts as 0.
int LiveRegistryEntries() {
    int live = 0;
    if (std::vector<MenuCommandId*>* entries = GetGraphicsGlobals().menuRegistry)
        for (MenuCommandId* entry : *entries) live += entry != nullptr;
    return live;
}

// Copies the bytes because the body starts one byte into the input and may not be aligned for a
// 16-bit read. The caller must have checked that both bytes are inside.
int16_t WordAt(const uint8_t* body, size_t at) {
    int16_t value;
    std::memcpy(&value, body + at, 2);
    return value;
}

// The entries a reader may take: the stored count, cut to those inside.
int32_t Readable(const uint8_t* body, size_t length, size_t countAt, size_t entrySize) {
    // This test must come before the subtraction below, which is unsigned and would wrap on a
    // short body. With the count at 64, entries of 2 bytes and a length of 71, (71 - 66) / 2
    // leaves room for 2, so a stored 5 gives 2. A negative stored count gives 0.
    if (length < countAt + 2) return 0;
    int32_t stored = std::max<int32_t>(0, WordAt(body, countAt));
    return std::min<int32_t>(stored, int32_t((length - countAt - 2) / entrySize));
}

// Entries of other kinds make no item, so from the first such entry on, item numbers and entry
// numbers differ. That is why FuzzMenu keeps the offsets of the entries that count.
bool IsKnownKind(uint32_t kind) {
    static const FourCharCode kKinds[] = {MakeFourCharCode("TEXT"), MakeFourCharCode("NAME"), MakeFourCharCode("LINE"),
                                          MakeFourCharCode("HIER"), MakeFourCharCode("HCOL"), MakeFourCharCode("HPAT"),
                                          MakeFourCharCode("FONT"), MakeFourCharCode("FNTT")};
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

int FuzzMenu(ResourceFile* file, GraphicsPort* port, const uint8_t* body, size_t length, FuzzOwner* owner) {
    ResourceMenu menu(owner, file, kFuzzedResourceId, port);
    int32_t readable = Readable(body, length, 36, kMenuItemSize);
    // Each readable entry of a known kind makes one item, in order.
    std::vector<size_t> made;
    for (int32_t i = 0; i < readable; ++i) {
        size_t at = kMenuHeaderSize + size_t(i) * kMenuItemSize;
        uint32_t kind;
        std::memcpy(&kind, body + at + 40, 4);
        if (IsKnownKind(kind)) made.push_back(at);
    }
    Check(menu.GetItemCount() == int32_t(made.size()), "the items are not the readable entries of known kinds");
    for (size_t i = 0; i < made.size(); ++i) {
        const uint8_t* entry = body + made[i];
        uint32_t kind;
        std::memcpy(&kind, entry + 40, 4);
        // The text is a length byte followed by its characters. A length byte of 200 is cut to 31,
        // and the same cut length is used for the comparison below.
        uint8_t n = std::min<uint8_t>(entry[0], 31);
        // Text with a leading ':' or with a byte outside 32 to 126 is not compared. For an empty
        // text the byte after the length is not looked at.
        bool plain = kind == MakeFourCharCode("TEXT") && (n == 0 || entry[1] != ':') &&
                     std::all_of(entry + 1, entry + 1 + n, [](uint8_t c) { return c >= 32 && c < 127; });
        if (!plain) continue;
        UnicodeString255 text;
        // Items are numbered from 1 while `made` is indexed from 0.
        menu.GetItem(int32_t(i) + 1)->GetText(&text);
        char read[256];
        text.GetCString(read, sizeof read, kAnsiKind);
        Check(std::string(read) == std::string(reinterpret_cast<const char*>(entry + 1), n),
              "a 'TEXT' item does not read back its text");
    }
    // Building comes after the comparisons and has no check here; the count of Win32 menus taken
    // by the caller covers what it leaves behind.
    menu.Build(port, true, false);
    return menu.GetItemCount() > 0;
}

int FuzzBar(ResourceFile* file, const uint8_t* body, size_t length, FuzzOwner* owner) {
    MenuBar bar(owner, file, kFuzzedResourceId);
    // Only the upper bound is checked: a bar may hold fewer menus than there are readable ids.
    Check(int32_t(bar.menus.size()) <= Readable(body, length, 64, 2), "a menu id past the data was taken");
    return !bar.menus.empty();
}

int FuzzList(ResourceFile* file, const uint8_t* body, size_t length, bool keys) {
    LinkedList list{-1};
    int32_t loaded = keys ? LoadKeyBindings(&list, file, kFuzzedResourceId)
                          : LoadCommandList(&list, file, kFuzzedResourceId);
    // This holds for an empty body too, since the caller has already added the resource under this
    // id.
    Check(loaded == 1, "a resource present was not read");
    // Bindings take 6 bytes after a count at offset 0, so 15 bytes hold at most (15 - 2) / 6 = 2.
    // The command list has no such bound checked.
    if (keys) Check(list.GetCount() <= Readable(body, length, 0, 6), "a binding past the data was taken");
    // Noted now because the loop below empties the list.
    int found = list.GetCount() > 0;
    while (list.GetCount() > 0) {
        // The pointer is taken before its entry is removed; the list does not delete the objects,
        // so this function has to.
        auto* object = reinterpret_cast<RootObject*>(list.ValueAt(1));
        list.RemoveAt(1, true);
        delete object;
    }
    return found;
}

} // namespace

int MenuResourceFuzzInput(ResourceFile* file, GraphicsPort* port, const uint8_t* data, size_t size) {
    // An empty input has no byte to choose a reader with, and size - 1 would wrap.
    if (size == 0 || !file) return 0;
    static const uint32_t kTypes[] = {kMenuResourceType, kMenuBarResourceType, kKeyBindingResourceType,
                                      kCommandResourceType};
    // The remainder indexes kTypes and also selects the case below, so the two must keep the same
    // order. A first byte of 6 gives 2, the key bindings.
    int reader = data[0] % 4;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    // Clears the id first, so that the resource read below is the one made from this input.
    file->RemoveResourceById(kTypes[reader], kFuzzedResourceId);
    if (file->AddResource(kTypes[reader], kFuzzedResourceId, nullptr, body, int32_t(length)) != kFuzzedResourceId)
        return 0;
    // Taken as a baseline instead of expecting zero, because the caller may already have menus of
    // its own.
    int menus = win32::MenuCount(), entries = LiveRegistryEntries();
    int found = 0;
    {
        // The inner block ends the owner's life before the counts are compared. Menu and bar are
        // locals of the functions called here, so they go before the owner does.
        FuzzOwner owner;
        switch (reader) {
        case 0: found = FuzzMenu(file, port, body, length, &owner); break;
        case 1: found = FuzzBar(file, body, length, &owner); break;
        default: found = FuzzList(file, body, length, reader == 2); break;
        }
    }
    Check(win32::MenuCount() == menus, "a Win32 menu outlived its reader");
    Check(LiveRegistryEntries() == entries, "a command id outlived its menu");
    file->RemoveResourceById(kTypes[reader], kFuzzedResourceId);
    return found;
}

#ifdef QZ_FUZZ_MAIN
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/graphics/PortVariants.h"
#include "platform/win32/Gdi.h"

#include <filesystem>
#include <unistd.h>

namespace {

// One resource file for the whole run, in a folder of its own removed at
// exit; a leaf menu for the bars to name.
ResourceFile* FuzzFile() {
    static ToolboxResourceFile* file = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitGraphics();
        InitMenuCommandRegistry();
        // Static because mkdtemp writes the final name into it and the exit handler still needs
        // it. The handler is registered after the string is built, so it runs before the string is
        // destroyed.
        static std::string folder = (std::filesystem::temp_directory_path() / "menu_fuzz.XXXXXX").string();
        Check(mkdtemp(folder.data()) != nullptr, "no temporary folder");
        std::atexit([] { std::filesystem::remove_all(folder); });
        auto* made = new ToolboxResourceFile((folder + "/Menus.RSR").c_str(), true);
        // The leaf is a bare header: a length byte of 4, the letters, and zeros elsewhere, so its
        // entry count is zero too.
        std::vector<uint8_t> leaf(kMenuHeaderSize, 0);
        leaf[0] = 4, std::memcpy(leaf.data() + 1, "Leaf", 4);
        made->AddResource(kMenuResourceType, kFuzzLeafMenuId, nullptr, leaf.data(), int32_t(leaf.size()));
        return made;
    }();
    return file;
}

// A port over a small surface of its own, for the menus to measure with.
GraphicsPort* FuzzPort() {
    // The surface is static so that it stays alive as long as the port that draws on it.
    static Surface surface;
    static GraphicsPort* port = [] {
        win32::HDC dc = win32::CreateSurfaceDC(&surface);
        surface.width = surface.height = 64;
        surface.pixels.assign(64 * 64, 0xFFFFFF);
        return new DevicePort(dc);
    }();
    return port;
}

} // namespace

// The result is dropped: libFuzzer expects 0 for an input it may keep in its corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResourceFile* file = FuzzFile();
    MenuResourceFuzzInput(file, FuzzPort(), data, size);
    return 0;
}
#endif
