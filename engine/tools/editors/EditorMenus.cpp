/*
 * Turns the standard menus and single Edit menu items off while an editor runs and on again
 * afterwards. The three setters below each build an EditorMenuRule and hand it to SetEditorMenus,
 * which applies it. No earlier menu state is kept, so a call with true must be followed by one
 * with false through the same setter.
 */
#include "engine/tools/editors/EditorMenus.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

void SetEditorMenus(bool editing, const EditorMenuRule& rule) {
    if (editing) TbxHiliteMenu(0);
    for (int16_t id = 1; id <= rule.lastMenu; ++id) {
        if (id == 2) continue;
        if (Handle menu = TbxGetMenuHandle(id)) {
            // Item 0 addresses the menu as a whole.
            if (editing) TbxDisableItem(menu, 0);
            else TbxEnableItem(menu, 0);
        }
    }
    if (Handle edit = TbxGetMenuHandle(kEngineEditMenuId)) {
        if (editing) {
            for (int16_t item = rule.editOnFirst; item <= rule.editOnLast; ++item) TbxEnableItem(edit, item);
            for (int16_t item : rule.editOff) TbxDisableItem(edit, item);
        } else {
            for (int16_t item : rule.editOnAfter) TbxEnableItem(edit, item);
            if (rule.editWholeAfter) TbxEnableItem(edit, 0);
        }
    }
    RequestMenuBarUpdate();
}

void SetQueryEditorMenus(bool editing, bool byForm) {
    EditorMenuRule rule{7, 3, 6, {1, 7}, {9}, false};
    if (!byForm) rule.editOff.push_back(9);
    SetEditorMenus(editing, rule);
}

void SetIndexSearchMenus(bool editing) { SetEditorMenus(editing, {7, 3, 5, {1}, {}, false}); }

void SetMenuBarForEditor(bool editing) { SetEditorMenus(editing, {9, 1, 9, {}, {}, true}); }
