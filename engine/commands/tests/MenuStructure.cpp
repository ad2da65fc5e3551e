/*
 * Builds a structure file in a temporary folder and fills it with menu and menu bar records laid
 * out byte by byte, so that menu code can run without a real database. OpenMenuStructure comes
 * first: it sets up the handle manager, the byte-swap descriptions and the resource manager, then
 * creates the file that StructureResourceRef names. The menu and bar builders both write to that
 * file through AddBytes, and the bars are also listed in gStructure. CloseMenuStructure takes
 * everything down again, using gMenuStructure to know which folder and handle manager are its own.
 */
#include "engine/commands/tests/MenuStructure.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <filesystem>

namespace {

struct MenuStructureState {
    std::string folder;
    bool ownHandleManager = false;
};
MenuStructureState gMenuStructure;

Handle AddBytes(FourCharCode type, int16_t id, const std::vector<uint8_t>& bytes) {
    // New resources go to the current resource file, so the structure file is made current before
    // each one is added.
    UseResourceFile(StructureResourceRef);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    AddResource(h, type, id);
    return h;
}

} // namespace

bool OpenMenuStructure(const std::string& folder) {
    // A handle manager that is already there is used and left alone; only one made here is marked
    // as owned, and CloseMenuStructure deletes it on that mark.
    if (!GetFoundationGlobals().handleManager) {
        gMenuStructure.ownHandleManager = true;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    }
    ResetUtilState();
    TbxResetResources();
    int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    if (engineFile < 1) return false;
    // The descriptions are read from the engine's resource file, which is why it is opened first.
    Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    if (!swaps || ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)) != noErr) return false;
    InitResourceManager();
    gMenuStructure.folder = folder;
    // Whatever an earlier run left in the folder is removed, so the structure starts without
    // resources.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    FSSpec location;
    TbxPathToFSSpec((folder + "/Menus.QZB").c_str(), &location);
    StructureResourceRef = CreateResourceFile(&location, MakeFourCharCode("QZ  "), MakeFourCharCode("QZST"));
    ResetStructureState();
    ResetMenuBars();
    TbxClearMenuBar();
    return StructureResourceRef > 0;
}

void CloseMenuStructure() {
    ResetMenuBars();
    TbxClearMenuBar();
    StructureResourceRef = 0;
    ResetStructureState();
    ResetResourceManager();
    DisposeByteSwapDescriptions();
    TbxResetResources();
    TbxResetFiles();
    if (!gMenuStructure.folder.empty()) std::filesystem::remove_all(gMenuStructure.folder);
    if (gMenuStructure.ownHandleManager) {
        delete GetFoundationGlobals().handleManager;
        GetFoundationGlobals().handleManager = nullptr;
    }
    gMenuStructure = MenuStructureState{};
}

void AddMenuResource(int16_t id, const std::string& title, const std::vector<std::string>& items) {
    // The record is a fixed header followed by one fixed-size record per item. It starts zeroed,
    // so fields not set below are 0. Title and item texts carry a one-byte length, which limits
    // them to 255 characters.
    std::vector<uint8_t> b(size_t(kMenuRecordItemsOffset + kMenuItemRecordSize * items.size()), 0);
    int16_t count = int16_t(items.size());
    std::memcpy(b.data(), &count, 2);
    b[kMenuRecordTitleOffset] = uint8_t(title.size());
    std::memcpy(b.data() + kMenuRecordTitleOffset + 1, title.data(), title.size());
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t* item = b.data() + kMenuRecordItemsOffset + kMenuItemRecordSize * i;
        item[0] = uint8_t(items[i].size());
        std::memcpy(item + 1, items[i].data(), items[i].size());
        item[kMenuItemStyleOffset] = 0x01; // enabled
    }
    AddBytes(MakeFourCharCode("MENQ"), id, b);
}

void SetMenuBarResources(const std::vector<std::vector<int16_t>>& bars) {
    gStructure.menuBars.clear();
    for (size_t n = 0; n < bars.size(); ++n) {
        std::vector<uint8_t> b(size_t(kMenuBarMenusOffset + kMenuBarEntrySize * bars[n].size()), 0);
        int16_t count = int16_t(bars[n].size());
        std::memcpy(b.data(), &count, 2);
        for (size_t i = 0; i < bars[n].size(); ++i)
            std::memcpy(b.data() + kMenuBarMenusOffset + kMenuBarEntrySize * i, &bars[n][i], 2);
        // Resource ids follow the position in the list: the first bar gets 101, the second 102.
        int16_t id = int16_t(101 + n);
        gStructure.menuBars.push_back({id, AddBytes(MakeFourCharCode("BAQZ"), id, b)});
    }
}

Handle ProcessMenuAt(int16_t position) {
    Handle record = MenuRecordOfProcessPosition(position);
    if (!record) return 0;
    // The menu handle is stored in the record as four raw bytes, so it is copied out rather than
    // read through a cast pointer.
    int32_t menu;
    std::memcpy(&menu, TbxDeref(record) + kMenuRecordMenuOffset, 4);
    return Handle(menu);
}

std::string MenuItemTextOf(Handle menu, int16_t item) {
    // Room for a length byte and the longest possible text of 255 characters.
    uint8_t text[256];
    TbxGetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}
