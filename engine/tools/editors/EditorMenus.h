// The menus while an editor runs: the shell's other standard menus go off
// as a whole and the Edit menu keeps the items the editor serves; when the
// editor ends, they come on again. One rule per editor says which.
#pragma once

#include <cstdint>
#include <vector>

struct EditorMenuRule {
    // The first standard menu and those from 3 to this one go off as a whole.
    int16_t lastMenu;
    // In the Edit menu: these items are enabled, then those of editOff
    // disabled.
    int16_t editOnFirst, editOnLast;
    std::vector<int16_t> editOff;
    // Afterwards: these Edit items are enabled again, or the whole Edit menu.
    std::vector<int16_t> editOnAfter;
    bool editWholeAfter;
};

// Editing: no menu title stays highlighted, the menus go off and the Edit
// menu is set by the rule; otherwise the menus come on again. Either way a
// menu-bar update is requested.
void SetEditorMenus(bool editing, const EditorMenuRule& rule);

// The query editor and query form: Edit items 1 and 7 off, 3 to 6 on, 9 on
// only for a query form (and on again afterwards).
void SetQueryEditorMenus(bool editing, bool byForm);
// The index search window: Edit item 1 off, 3 to 5 on.
void SetIndexSearchMenus(bool editing);
// The import and export editors: Edit items 1 to 9 on, the first menu and
// the seven after the Edit menu off; afterwards all nine on as a whole.
void SetMenuBarForEditor(bool editing);
