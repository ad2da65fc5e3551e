// A structure file holding menu bars ('BAQZ') and menus ('MENQ') written
// from item definitions, the menu bar directory pointing at them, and two
// idle language processes.
#pragma once

#include "engine/services/EngineMenus.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MenuBars.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>
#include <string>
#include <vector>

struct ItemDefinition {
    std::string text;
    uint8_t bits = 0x01; // byte 65: enabled, separator, key, styles
    uint8_t key = 0;
    uint8_t flags = 0; // byte 64: bit 7 checked
    int16_t icon = 0;
    int32_t picture = 0;
};

inline ItemDefinition Item(const std::string& text, uint8_t bits = 0x01, uint8_t key = 0, uint8_t flags = 0,
                           int16_t icon = 0, int32_t picture = 0) {
    return {text, bits, key, flags, icon, picture};
}

// The bytes of a 'MENQ' in this machine's order.
inline Bytes MenuBytes(const std::string& title, const std::vector<ItemDefinition>& items) {
    Bytes b(size_t(kMenuRecordItemsOffset + kMenuItemRecordSize * items.size()), 0);
    int16_t count = int16_t(items.size());
    std::memcpy(b.data(), &count, 2);
    b[kMenuRecordTitleOffset] = uint8_t(title.size());
    std::memcpy(b.data() + kMenuRecordTitleOffset + 1, title.data(), title.size());
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t* item = b.data() + kMenuRecordItemsOffset + kMenuItemRecordSize * i;
        item[0] = uint8_t(items[i].text.size());
        std::memcpy(item + 1, items[i].text.data(), items[i].text.size());
        item[kMenuItemFlagsOffset] = items[i].flags;
        item[kMenuItemStyleOffset] = items[i].bits;
        std::memcpy(item + kMenuItemIconOffset, &items[i].icon, 2);
        item[kMenuItemKeyOffset] = items[i].key;
        std::memcpy(item + kMenuItemPictureOffset, &items[i].picture, 4);
    }
    return b;
}

class MenuBarFixture : public ResourceFixture {
protected:
    // The resource manager's files need the framework's handles.
    bool ownManager = false;
    void SetUp() override {
        if (!GetFoundationGlobals().handleManager) {
            ownManager = true;
            GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        }
        ResourceFixture::SetUp();
        StructureResourceRef = Create("Menus.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        ResetStructureState();
        ResetMenuBars();
        TbxClearMenuBar();
        // A quit under way puts the first process's added bar first: a
        // program run by an earlier test may have left one asked for.
        gMainLoop.quitRequested = 0;
        MakeIdleTestProcesses(2);
    }
    void TearDown() override {
        ClearTestProcesses();
        ResetMenuBars();
        TbxClearMenuBar();
        UseResourceFile(StructureResourceRef);
        StructureResourceRef = 0;
        ResetStructureState();
        ResourceFixture::TearDown();
        if (ownManager) {
            delete GetFoundationGlobals().handleManager;
            GetFoundationGlobals().handleManager = nullptr;
        }
    }
    static Handle AddBytes(FourCharCode type, int16_t id, const Bytes& bytes) {
        UseResourceFile(StructureResourceRef);
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, type, id);
        return h;
    }
    static void AddMenu(int16_t id, const std::string& title, const std::vector<ItemDefinition>& items) {
        AddBytes(MakeFourCharCode("MENQ"), id, MenuBytes(title, items));
    }
    // A 'MENQ' of given bytes whose item count says `count`.
    static void AddRawMenu(int16_t id, Bytes bytes, int16_t count) {
        std::memcpy(bytes.data(), &count, 2);
        AddBytes(MakeFourCharCode("MENQ"), id, bytes);
    }
    // Bars 1, 2, ... as 'BAQZ' 101, 102, ... listing the 'MENQ' ids.
    static void SetBars(const std::vector<std::vector<int16_t>>& bars) {
        gStructure.menuBars.clear();
        for (size_t n = 0; n < bars.size(); ++n) {
            Bytes b(size_t(kMenuBarMenusOffset + kMenuBarEntrySize * bars[n].size()), 0);
            int16_t count = int16_t(bars[n].size());
            std::memcpy(b.data(), &count, 2);
            for (size_t i = 0; i < bars[n].size(); ++i)
                std::memcpy(b.data() + kMenuBarMenusOffset + kMenuBarEntrySize * i, &bars[n][i], 2);
            int16_t id = int16_t(101 + n);
            gStructure.menuBars.push_back({id, AddBytes(MakeFourCharCode("BAQZ"), id, b)});
        }
    }
    // Replaces bar n's resource by bytes whose menu count says `count`.
    static void AddRawBar(int16_t n, Bytes bytes, int16_t count) {
        std::memcpy(bytes.data(), &count, 2);
        int16_t id = int16_t(200 + n);
        gStructure.menuBars[size_t(n - 1)] = {id, AddBytes(MakeFourCharCode("BAQZ"), id, bytes)};
    }
    static void AddStringList(int16_t id, const std::vector<std::string>& strings) {
        Bytes b(2, 0);
        int16_t count = int16_t(strings.size());
        std::memcpy(b.data(), &count, 2);
        for (const std::string& s : strings) {
            b.push_back(uint8_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        }
        AddBytes(MakeFourCharCode("STR#"), id, b);
    }
    // Process 1's menu bar built from bar 1 of the one menu 10 "App" with
    // the items: its menu record; the toolbox menu and its id through the
    // pointers.
    static Handle InstallAppMenu(const std::vector<ItemDefinition>& items, Handle* toolboxMenu, int16_t* menuId) {
        AddMenu(10, "App", items);
        SetBars({{10}});
        Handle record = 0;
        RunInTestProcess(1, [&] {
            CurrentProcessRecord()->menuBarNumber = 1;
            RebuildProcessMenuBar();
            record = MenuRecordOfProcessPosition(1);
        });
        if (!record) return 0;
        std::memcpy(toolboxMenu, TbxDeref(record) + kMenuRecordMenuOffset, 4);
        *menuId = TbxDerefAs<MenuInfo>(*toolboxMenu)->menuID;
        return record;
    }
    static Handle MenuOfBar(Handle bar, int16_t index) {
        int32_t record;
        std::memcpy(&record, TbxDeref(bar) + kMenuBarMenusOffset + kMenuBarEntrySize * (index - 1) + 2, 4);
        return Handle(record);
    }
};

// A menu item's method name, access group and flags, in a built menu record.
inline void SetMenuItemMethod(Handle record, int16_t n, const char* method, int16_t group, uint8_t flags = 0) {
    uint8_t* item = TbxDeref(record) + kMenuRecordItemsOffset + (n - 1) * kMenuItemRecordSize;
    item[kMenuItemMethodOffset] = uint8_t(std::strlen(method));
    std::memcpy(item + kMenuItemMethodOffset + 1, method, std::strlen(method));
    item[kMenuItemFlagsOffset] = flags;
    std::memcpy(item + kMenuItemGroupOffset, &group, 2);
}

// A method directory of one method, "Guarded", in access group 5.
inline void InstallGuardedMethodDirectory() {
    Handle directory = TbxNewHandleClear(44);
    std::memcpy(TbxDeref(directory), "\007Guarded", 8);
    int16_t group = 5;
    std::memcpy(TbxDeref(directory) + 36, &group, 2);
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 1;
}

// Whether a live process has the name.
inline bool IsProcessNamed(const char* name) {
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot)
        if (ProcessRecord* r = ProcessRecordAt(slot);
            r && r->name[0] == std::strlen(name) && std::memcmp(r->name + 1, name, r->name[0]) == 0)
            return true;
    return false;
}
