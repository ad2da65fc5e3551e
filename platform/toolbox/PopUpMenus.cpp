#include "platform/toolbox/PopUpMenus.h"

#include "platform/toolbox/Memory.h"
#include "platform/win32/DialogResponder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

Handle gPoppedUp = 0;

} // namespace

int32_t TbxPopUpMenuSelect(Handle menu, int16_t top, int16_t left, int16_t popUpItem) {
    if (!menu || TbxGetHandleSize(menu) <= kMenuDataOffset) return 0;
    int16_t id = TbxDerefAs<MenuInfo>(menu)->menuID;
    char line[80];
    std::snprintf(line, sizeof line, "PopUpMenuSelect %d %d %d %d", id, top, left, popUpItem);
    TbxRecordPresentation(line);
    int16_t count = TbxCountMItems(menu);
    std::vector<std::string> texts;
    for (int16_t item = 1; item <= count; ++item) {
        uint8_t text[256];
        TbxGetMenuItemText(menu, item, text);
        texts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    win32::DialogResponder* responder = win32::GetDialogResponder();
    gPoppedUp = menu;
    int32_t chosen = responder ? responder->ChooseListItem(id, texts, popUpItem) : 0;
    gPoppedUp = 0;
    if (chosen < 1 || chosen > count || !TbxIsItemEnabled(menu, int16_t(chosen))) return 0;
    return int32_t(uint32_t(uint16_t(id)) << 16 | uint32_t(chosen));
}

Handle TbxPoppedUpMenu() { return gPoppedUp; }
