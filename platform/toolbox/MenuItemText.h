// Changing a menu item in place, and the input test the tool tips ask (the
// rest of the menu calls are in Presentation.h).
#pragma once

#include "platform/toolbox/MacTypes.h"

// Gives the item a new text (length-prefixed); its key, mark and style stay.
void TbxSetMenuItemText(Handle menu, int16_t item, const uint8_t* text);
// The same, under the toolbox's own name.
void TbxSetItem(Handle menu, int16_t item, const uint8_t* text);
// The check mark: the item's mark becomes the check character (0x12) or none.
constexpr uint8_t kCheckMarkCharacter = 0x12;
void TbxCheckItem(Handle menu, int16_t item, bool checked);
// The icon byte of an item (its icon number; 0 none). Items outside the
// menu are left alone and read as 0.
void TbxSetItemIcon(Handle menu, int16_t item, int16_t icon);
void TbxGetItemIcon(Handle menu, int16_t item, int16_t* icon);
// Inserts one item with the text as it stands (no metacharacters are read;
// no key, mark or style; enabled) after item afterItem: at the top for 0 or
// less, at the end past the last item. The enable bits of the items below
// move down with them.
void TbxInsMenuItem(Handle menu, const uint8_t* text, int16_t afterItem);
// Removes a 1-based item; the enable bits of the items below move up. An
// item outside the menu changes nothing.
void TbxDelMenuItem(Handle menu, int16_t item);
// Whether input (a mouse press or release, a key) is waiting in the queue.
bool TbxTestInputFlag();
