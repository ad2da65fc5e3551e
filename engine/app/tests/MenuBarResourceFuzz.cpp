// Fuzz target for the menu bars read from a structure: the first byte is the
// length of a 'BAQZ', the rest after it a 'MENQ' (its id the bar's first
// menu's, 10 when the bar is too short to name one). The structure's
// resource file must be open (the tests' fixture or the program's set-up).
// A refused bar builds no menu and leaves the handle count as it was; an
// accepted one reads every item inside its menu's bytes, and releasing it
// frees what the load made.
#include "engine/services/MenuBars.h"
#include "engine/services/EngineMenus.h"
#include "engine/db/Structure.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

namespace {

Handle AddBytes(FourCharCode type, int16_t id, const uint8_t* bytes, size_t size) {
    Handle h = TbxNewHandle(int32_t(size));
    if (!h) return 0;
    if (size) std::memcpy(TbxDeref(h), bytes, size);
    AddResource(h, type, id);
    return h;
}

} // namespace

int MenuBarResourceFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t barSize = std::min<size_t>(data[0], size - 1);
    const uint8_t* barBytes = data + 1;
    const uint8_t* menuBytes = barBytes + barSize;
    size_t menuSize = size - 1 - barSize;
    int16_t menuId = 10;
    if (barSize >= size_t(kMenuBarMenusOffset + 2)) std::memcpy(&menuId, barBytes + kMenuBarMenusOffset, 2);
    Handle bar = AddBytes(MakeFourCharCode("BAQZ"), 101, barBytes, barSize);
    Handle menu = AddBytes(MakeFourCharCode("MENQ"), menuId, menuBytes, menuSize);
    gStructure.menuBars.assign(1, MenuBarEntry{101, bar});
    const int32_t handles = TbxLiveHandleCount();
    Handle loaded = LoadMenuBar(1);
    int accepted = 0;
    if (!loaded) {
        FuzzCheck(BuiltMenuCount() == 0, "a refused bar builds no menu");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused bar holds no memory");
    } else {
        accepted = 1;
        int16_t menus;
        std::memcpy(&menus, TbxDeref(loaded), 2);
        FuzzCheck(kMenuBarMenusOffset + int32_t(menus) * kMenuBarEntrySize <= TbxGetHandleSize(loaded),
                  "the bar's menus lie inside it");
        for (int16_t i = 0; i < menus; ++i) {
            int32_t record;
            std::memcpy(&record, TbxDeref(loaded) + kMenuBarMenusOffset + i * kMenuBarEntrySize + 2, 4);
            if (!record) continue;
            int16_t items;
            std::memcpy(&items, TbxDeref(Handle(record)), 2);
            FuzzCheck(kMenuRecordItemsOffset + int32_t(items) * kMenuItemRecordSize <= TbxGetHandleSize(Handle(record)),
                      "a menu's items lie inside it");
            Handle toolbox;
            std::memcpy(&toolbox, TbxDeref(Handle(record)) + kMenuRecordMenuOffset, 4);
            FuzzCheck(!toolbox || TbxCountMItems(toolbox) == items, "every item of the definition is built");
        }
        ReleaseMenuBar(1);
        FuzzCheck(BuiltMenuCount() == 0, "the release frees the built menus");
        FuzzCheck(TbxLiveHandleCount() == handles, "the release frees what the load made");
    }
    gStructure.menuBars.clear();
    if (bar) RemoveResource(bar);
    if (menu) RemoveResource(menu);
    if (bar && TbxIsValidHandle(bar)) TbxDisposeHandle(bar);
    if (menu && TbxIsValidHandle(menu)) TbxDisposeHandle(menu);
    return accepted;
}
